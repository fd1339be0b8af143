// SPDX-License-Identifier: Apache-2.0
// Pages for large buffers: content kept through growth, moves and
// shrinking, and every mapping long enough for huge pages starting on a
// huge-page boundary, where a move keeps it.
#include "platform/memory_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "page_pattern.h"

using namespace cpci;

namespace {

constexpr uintptr_t kHugePage = 2 * kMegabyte;

bool onHugePageBoundary(const void* pages) { return reinterpret_cast<uintptr_t>(pages) % kHugePage == 0; }

TEST(MemoryPagesTest, ContentAndAlignmentSurviveGrowthMovesAndShrinking) {
  size_t bytes = 8 * kMegabyte + 1;
  auto* pages = static_cast<char*>(platform::allocatePages(bytes));
  ASSERT_NE(pages, nullptr);
  EXPECT_TRUE(onHugePageBoundary(pages));
  fill(pages, bytes);
  // The mapping is whole huge pages long, so that the system can back its
  // last part with a huge page too: the page before the next boundary is
  // already taken.
  char* end = pages + 10 * kMegabyte;
  void* taken = mmap(end - 4096, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  EXPECT_EQ(taken, MAP_FAILED);
  if (taken != MAP_FAILED) munmap(taken, 4096);
  // A page mapped right behind the buffer leaves no room to grow in place:
  // the first growth has to move it.
  void* neighbour = mmap(end, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(neighbour, static_cast<void*>(end));
  for (size_t grown : {16 * kMegabyte, 64 * kMegabyte + 123, 96 * kMegabyte}) {
    auto* resized = static_cast<char*>(platform::resizePages(pages, bytes, grown));
    ASSERT_NE(resized, nullptr) << grown;
    if (grown == 16 * kMegabyte) {
      EXPECT_NE(resized, pages) << "the first growth moves";
    }
    EXPECT_TRUE(onHugePageBoundary(resized)) << grown;
    EXPECT_TRUE(holdsPattern(resized, bytes)) << grown;
    resized[grown - 1] = 'x';  // all of it is writable
    pages = resized;
    fill(pages, grown);
    bytes = grown;
  }
  auto* shrunk = static_cast<char*>(platform::resizePages(pages, bytes, 3 * kMegabyte));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_TRUE(holdsPattern(shrunk, 3 * kMegabyte));
  platform::releasePages(shrunk, 3 * kMegabyte);
  munmap(neighbour, 4096);
  platform::releasePages(nullptr, kMegabyte);
}

TEST(MemoryPagesTest, SmallMappingsNeedNoBoundary) {
  void* pages = platform::allocatePages(100);
  ASSERT_NE(pages, nullptr);
  std::memset(pages, 'a', 100);
  void* grown = platform::resizePages(pages, 100, 5000);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(static_cast<char*>(grown)[99], 'a');
  platform::releasePages(grown, 5000);
}

}  // namespace
