// SPDX-License-Identifier: Apache-2.0
// Pages for large buffers on Windows: content kept through growth within
// the reservation (in place), growth beyond it (a move) and shrinking.
#include "platform/memory_pages.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "page_pattern.h"

using namespace cpci;

namespace {

TEST(MemoryPagesWindowsTest, ContentIsKeptInPlaceWithinTheReservationAndMovedBeyondIt) {
  char* pages = static_cast<char*>(platform::allocatePages(4 * kMegabyte));
  ASSERT_NE(pages, nullptr);
  fill(pages, 4 * kMegabyte);
  // Twice the first size is reserved: growing to it stays in place.
  char* grown = static_cast<char*>(platform::resizePages(pages, 4 * kMegabyte, 8 * kMegabyte));
  ASSERT_EQ(grown, pages);
  EXPECT_TRUE(holdsPattern(grown, 4 * kMegabyte));
  grown[8 * kMegabyte - 1] = 'x';  // the whole new size is writable
  // Beyond the reservation the buffer moves, with its content.
  char* moved = static_cast<char*>(platform::resizePages(grown, 8 * kMegabyte, 40 * kMegabyte));
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(holdsPattern(moved, 4 * kMegabyte));
  EXPECT_EQ(moved[8 * kMegabyte - 1], 'x');
  // Shrinking keeps the start and the place; growing again recommits.
  char* shrunk = static_cast<char*>(platform::resizePages(moved, 40 * kMegabyte, kMegabyte));
  ASSERT_EQ(shrunk, moved);
  EXPECT_TRUE(holdsPattern(shrunk, kMegabyte));
  char* regrown = static_cast<char*>(platform::resizePages(shrunk, kMegabyte, 30 * kMegabyte));
  ASSERT_EQ(regrown, shrunk);
  regrown[30 * kMegabyte - 1] = 'y';
  EXPECT_TRUE(holdsPattern(regrown, kMegabyte));
  platform::releasePages(regrown, 30 * kMegabyte);
}

}  // namespace
