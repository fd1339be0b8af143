// SPDX-License-Identifier: Apache-2.0
// The system's words for a Windows error number, for error records and
// reports.
#ifndef KV_PLATFORM_SYSTEM_ERROR_H
#define KV_PLATFORM_SYSTEM_ERROR_H

#include <cstddef>

namespace cpci::platform {

// Writes the text of `error` (a GetLastError number) into `out` of `size`
// bytes, without a final period or line end; "error N" when the system
// has no text for it.
void describeSystemError(unsigned long error, char* out, size_t size);

}  // namespace cpci::platform

#endif  // KV_PLATFORM_SYSTEM_ERROR_H
