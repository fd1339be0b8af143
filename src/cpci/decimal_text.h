// Reading the numbers that the library takes from the environment (the
// agent's port, the initial row buffer size) the way atoi reads them, but
// without overflow.
#ifndef KV_CPCI_DECIMAL_TEXT_H
#define KV_CPCI_DECIMAL_TEXT_H

#include <cstdint>

// Leading blanks and one sign are skipped, reading stops at the first
// non-digit, a text without digits (or null) gives 0. A magnitude beyond
// 2^40 reads as 2^40, with its sign, so that callers can range-check it.
int64_t readDecimal(const char* text);

#endif  // KV_CPCI_DECIMAL_TEXT_H
