// SPDX-License-Identifier: Apache-2.0
// Error texts from strerror, as every other POSIX source takes them.
#include "system_error.h"

#include <cstdio>
#include <cstring>

namespace cpci::platform {

void describeSystemError(unsigned long error, char* out, size_t size) {
  const char* words = std::strerror(static_cast<int>(error));
  if (words == nullptr || *words == '\0') {
    std::snprintf(out, size, "error %lu", error);
  } else {
    std::snprintf(out, size, "%s", words);
  }
}

}  // namespace cpci::platform
