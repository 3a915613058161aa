// Putting the program's state back as it is when the program is loaded
// (tests run the show many times in one process). Each module keeps one
// table of its values at load: its globals are defined from it and its
// reset restores from it, so the two cannot differ.
#pragma once

#include <memory>

// An object back to the values its type's member initializers give it.
template <typename T>
void RestoreLoadValues(T& object) {
  std::destroy_at(&object);
  std::construct_at(&object);
}

// A module's scalar globals as one table X(type, name, value at load):
//   #define PACK_GLOBALS(X) X(uint32_t, blobLength, 0) ...
//   PACK_GLOBALS(DEFINE_AT_LOAD)            defines them
//   PACK_GLOBALS(RESTORE_AT_LOAD)           in the reset, restores them
#define DEFINE_AT_LOAD(type, name, value) type name = value;
#define RESTORE_AT_LOAD(type, name, value) name = value;
