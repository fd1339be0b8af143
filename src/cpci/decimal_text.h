// SPDX-License-Identifier: Apache-2.0
// Reading the numbers that the library takes from the environment (the
// agent's port, the initial row buffer size) the way atoi reads them, but
// without overflow, and the values they stand for. A provider's setup check
// shows the values in force through the same functions.
#ifndef KV_CPCI_DECIMAL_TEXT_H
#define KV_CPCI_DECIMAL_TEXT_H

#include <cstdint>

namespace cpci {

// Leading blanks and one sign are skipped, reading stops at the first
// non-digit, a text without digits (or null) gives 0. A magnitude beyond
// 2^40 reads as 2^40, with its sign, so that callers can range-check it.
int64_t readDecimal(const char* text);

// The row buffers' capacity when CDP_CPCI_INITIAL_SIZE is not set.
inline constexpr int kDefaultRowBufferSize = 4096;
inline constexpr int kMinimumRowBufferSize = 256;

// The port that a CP_PORT text stands for; a number out of 0..65535 reads
// as 0, on which no agent listens.
int portFromText(const char* text);

// The row buffers' initial capacity that a CDP_CPCI_INITIAL_SIZE text stands
// for, `unset` when it is null; never below kMinimumRowBufferSize, and a size
// past int reads as the largest int, which no buffer can take.
int rowBufferSizeFromText(const char* text, int unset);

}  // namespace cpci

#endif  // KV_CPCI_DECIMAL_TEXT_H
