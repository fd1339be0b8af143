// SPDX-License-Identifier: Apache-2.0
// Error texts from FormatMessage, Windows Sockets errors included.
#include "system_error.h"

#include <windows.h>

#include <cstdio>

namespace cpci::platform {

void describeSystemError(unsigned long error, char* out, size_t size) {
  // FormatMessage writes at most `size` characters into `out` and returns how many it wrote, or 0
  // when the system has no text for `error`.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, out,
                                static_cast<DWORD>(size), nullptr);
  // System texts end in a period and CR LF; trimming them from the end lets a record put its own
  // punctuation after the words.
  while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == '\n' || out[length - 1] == '.' ||
                        out[length - 1] == ' ')) {
    out[--length] = '\0';
  }
  if (length == 0) std::snprintf(out, size, "error %lu", error);
}

}  // namespace cpci::platform
