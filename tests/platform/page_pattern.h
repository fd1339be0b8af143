// SPDX-License-Identifier: Apache-2.0
// A pattern for the tests of large buffers' pages: byte i of a buffer (every
// 4093rd) holds a value of its index, so that a lost or moved piece shows.
#ifndef KV_TESTS_PLATFORM_PAGE_PATTERN_H
#define KV_TESTS_PLATFORM_PAGE_PATTERN_H

#include <cstddef>

constexpr size_t kMegabyte = size_t{1} << 20;

inline void fill(char* pages, size_t bytes) {
  for (size_t i = 0; i < bytes; i += 4093) pages[i] = static_cast<char>(i / 4093);
}

inline bool holdsPattern(const char* pages, size_t bytes) {
  for (size_t i = 0; i < bytes; i += 4093) {
    if (pages[i] != static_cast<char>(i / 4093)) return false;
  }
  return true;
}

#endif  // KV_TESTS_PLATFORM_PAGE_PATTERN_H
