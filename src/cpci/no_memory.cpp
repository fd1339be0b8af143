// SPDX-License-Identifier: Apache-2.0
// Out-of-memory messages of the provider client library, on standard output.
#include "cpci/no_memory.h"

#include <cstdarg>
#include <cstdio>

namespace cpci {

void reportNoMemory(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

}  // namespace cpci
