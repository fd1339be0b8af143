// SPDX-License-Identifier: Apache-2.0
// The process environment on POSIX.
#include "environment.h"

#include <cstdlib>

extern char** environ;

namespace cpci::platform {

const char* environmentValue(const char* name) { return name == nullptr ? nullptr : std::getenv(name); }

const char* const* environmentEntries() {
  static const char* const kEmpty[] = {nullptr};
  return environ != nullptr ? environ : kEmpty;
}

}  // namespace cpci::platform
