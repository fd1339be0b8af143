// SPDX-License-Identifier: Apache-2.0
// The library's out-of-memory messages ("Tzo ..."), which go to standard
// output rather than to the trace, whatever the trace flags.
#ifndef KV_CPCI_NO_MEMORY_H
#define KV_CPCI_NO_MEMORY_H

#include "foundation/printf_format.h"

namespace cpci {

// Writes the formatted message to standard output and flushes it.
void reportNoMemory(const char* format, ...) KV_PRINTF_FORMAT(1, 2);

}  // namespace cpci

#endif  // KV_CPCI_NO_MEMORY_H
