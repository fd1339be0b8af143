// SPDX-License-Identifier: Apache-2.0
// Memory for large buffers, in whole pages taken from the system and given
// back to it directly. Memory that the C library's heap hands out can stay
// resident after it is freed, behind any smaller block allocated later, so a
// process that once composed a large message kept its size for the rest of
// its life; pages released here leave the process at once. The system is
// asked to back the pages with large pages where it can, so that filling a
// buffer of a hundred megabytes takes tens of page faults, not tens of
// thousands.
#ifndef KV_PLATFORM_MEMORY_PAGES_H
#define KV_PLATFORM_MEMORY_PAGES_H

#include <cstddef>

namespace cpci::platform {

// At least `bytes` of writable memory, or null when the system has none.
void* allocatePages(size_t bytes);
// Memory of at least `newBytes` holding the first min(oldBytes, newBytes)
// bytes of `pages` (from allocatePages with `oldBytes`); it may move, and it
// replaces `pages`. Null when the system has no memory: `pages` then stays
// as it was.
void* resizePages(void* pages, size_t oldBytes, size_t newBytes);
// Gives the memory back; `bytes` as allocated or resized. Nothing for null.
void releasePages(void* pages, size_t bytes);

}  // namespace cpci::platform

#endif  // KV_PLATFORM_MEMORY_PAGES_H
