// SPDX-License-Identifier: Apache-2.0
// The system's words for an error number, for error records and reports:
// an errno value on POSIX, a GetLastError or WSAGetLastError number on
// Windows. A record that reports a system failure gives these words beside
// the number, never the number alone.
#ifndef KV_PLATFORM_SYSTEM_ERROR_H
#define KV_PLATFORM_SYSTEM_ERROR_H

#include <cstddef>

namespace cpci::platform {

// Writes the text of `error` into `out` of `size` bytes, without a final
// period or line end; "error N" when the system has no text for it.
void describeSystemError(unsigned long error, char* out, size_t size);

// The words of one error number, held for a record's "%s":
//   TRACE_ERROR("... errno=%d (%s)", error, SystemErrorText(error).text);
struct SystemErrorText {
  explicit SystemErrorText(unsigned long error) { describeSystemError(error, text, sizeof text); }
  char text[160];
};

}  // namespace cpci::platform

#endif  // KV_PLATFORM_SYSTEM_ERROR_H
