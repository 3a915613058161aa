// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/load_values.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Registration {
  ResetOrder order;
  void (*restore)(void*);  // with state, or
  void* state;
  void (*reset)();         // the module's own reset
  const char* file;
};

// Filled while the program's globals are constructed, in no set order
// between files: a function's own static is there before the first use.
std::vector<Registration>& Registrations() {
  static std::vector<Registration> list;
  return list;
}

void Add(const Registration& registration) {
  std::vector<Registration>& list = Registrations();
  // Two files at one place would run in the order the linker happened to
  // construct them.
  for (const Registration& r : list) {
    if (r.order == registration.order && std::strcmp(r.file, registration.file) != 0) {
      std::fprintf(stderr, "tessaloc: reset order %u registered by both %s and %s\n", unsigned{r.order}, r.file,
                   registration.file);
      std::abort();
    }
  }
  list.push_back(registration);
}

}  // namespace

ResetAtLoad::ResetAtLoad(ResetOrder order, void (*reset)(), const char* file) {
  Add({order, nullptr, nullptr, reset, file});
}

void ResetAtLoad::Register(ResetOrder order, void (*restore)(void*), void* state, const char* file) {
  Add({order, restore, state, nullptr, file});
}

void RunResetsAtLoad(ResetOrder first, ResetOrder last) {
  std::vector<Registration>& list = Registrations();
  std::stable_sort(list.begin(), list.end(),
                   [](const Registration& a, const Registration& b) { return a.order < b.order; });
  for (const Registration& r : list)
    if (r.order >= first && r.order <= last) {
      if (r.reset != nullptr)
        r.reset();
      else
        r.restore(r.state);
    }
}
