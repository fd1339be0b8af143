// SPDX-License-Identifier: Apache-2.0
// Random bytes from the operating system, for keys that a peer of the
// process must not be able to guess, such as the hash key of the tables
// that the agent's request lines fill.
#ifndef KV_PLATFORM_RANDOM_BYTES_H
#define KV_PLATFORM_RANDOM_BYTES_H

#include <cstddef>

namespace cpci::platform {

// Fills `buffer` with `length` bytes from the system's random source; false
// when the system gives none (the buffer's content is then unspecified).
bool randomBytes(void* buffer, size_t length);

}  // namespace cpci::platform

#endif  // KV_PLATFORM_RANDOM_BYTES_H
