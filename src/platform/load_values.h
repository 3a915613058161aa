// SPDX-License-Identifier: GPL-3.0-or-later
// Putting the program's state back as it is when the program is loaded
// (tests and the page run the show many times in one process).
//
// Every module defines its state once, as objects whose type's member
// initializers are its values at load, and registers it right there:
//
//   ShowState showState;
//   const ResetAtLoad showStateAtLoad(ResetOrderShowState, showState);
//
// A module whose reset is more than values (a file to close, memory to give
// back, a mode the devices are set to) registers a function instead:
//
//   const ResetAtLoad musicAtLoad(ResetOrderMusic, ResetMusic);
//
// machine::Reset and ResetProgramState run what is registered, in the order
// below, so neither keeps a list of its own that new state could miss. A
// module's file is linked whenever its state is used, and its registration
// with it; a file that nothing uses has no state to reset.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

// Where a module's reset runs among the others. Each belongs to one source
// file; in it, registrations run in the order they are defined.
enum ResetOrder : uint8_t {
  // The emulated PC (machine::Reset), in the order power-on needs them.
  ResetOrderConventionalMemory,
  ResetOrderClock,
  ResetOrderCpu,
  ResetOrderBiosData,  // the vector table and the BIOS data, in conventional memory
  ResetOrderExtender,  // its pools as the configuration sizes them
  ResetOrderPic,
  ResetOrderPit,
  ResetOrderKeyboard,
  ResetOrderSequencer,
  ResetOrderDac,
  ResetOrderVideoMemory,
  ResetOrderCrtc,
  ResetOrderVideoBios,  // sets mode 03h through the devices above
  ResetOrderDosFiles,
  ResetOrderSoundCard,
  // The show program (ResetProgramState).
  ResetOrderShowState,
  ResetOrderShowClock,
  ResetOrderRunShow,
  ResetOrderDataPack,
  ResetOrderVideo,
  ResetOrderPalette,
  ResetOrderPicture,
  ResetOrderAnim,
  ResetOrderFli,
  ResetOrderMusic,
};

constexpr ResetOrder FirstMachineReset = ResetOrderConventionalMemory;
constexpr ResetOrder LastMachineReset = ResetOrderSoundCard;
constexpr ResetOrder FirstProgramReset = ResetOrderShowState;
constexpr ResetOrder LastProgramReset = ResetOrderMusic;

// An object back to its type's values at load: its member initializers, zero
// where a member has none, as a global of the type is when the program is
// loaded; an array's elements each so. Plain data is copied from one copy of
// those values (no temporary on the stack: some state is large); types that
// cannot be assigned (atomics) are made again in place.
template <typename T>
void RestoreLoadValues(T& object) {
  if constexpr (std::is_array_v<T>) {
    for (auto& element : object) RestoreLoadValues(element);
  } else if constexpr (std::is_trivially_copyable_v<T> && std::is_copy_assignable_v<T>) {
    static const T atLoad{};
    object = atLoad;
  } else if constexpr (std::is_move_assignable_v<T>) {
    object = T{};
  } else {
    std::destroy_at(&object);
    std::construct_at(&object);
  }
}

// One module's reset, registered when the program is loaded.
class ResetAtLoad {
 public:
  template <typename T>
  ResetAtLoad(ResetOrder order, T& state, const char* file = __builtin_FILE()) {
    // A scalar's type says nothing of its value at load: give it a struct.
    static_assert(std::is_class_v<T> || std::is_array_v<T>, "state registered by value needs a struct");
    Register(order, &RestoreState<T>, &state, file);
  }
  // file: where the registration is (the compiler fills it in).
  ResetAtLoad(ResetOrder order, void (*reset)(), const char* file = __builtin_FILE());

 private:
  template <typename T>
  static void RestoreState(void* state) {
    RestoreLoadValues(*static_cast<T*>(state));
  }
  static void Register(ResetOrder order, void (*run)(void*), void* state, const char* file);
};

// Runs the resets registered from first to last, by order, and in the order
// of their definitions within one.
void RunResetsAtLoad(ResetOrder first, ResetOrder last);

// A module's scalar globals as one table X(type, name, value at load), for
// public globals that are named on their own:
//   #define PACK_GLOBALS(X) X(uint32_t, blobLength, 0) ...
//   PACK_GLOBALS(DEFINE_AT_LOAD)            defines them
//   void ResetDataPack() { PACK_GLOBALS(RESTORE_AT_LOAD) }
//   const ResetAtLoad packAtLoad(ResetOrderDataPack, ResetDataPack);
#define DEFINE_AT_LOAD(type, name, value) type name = value;
#define RESTORE_AT_LOAD(type, name, value) name = value;
