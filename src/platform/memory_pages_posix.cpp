// SPDX-License-Identifier: Apache-2.0
// Pages for large buffers on POSIX: private anonymous mappings. A mapping of
// a large page's size or more starts on a large-page boundary, so that all of
// it can be backed by transparent huge pages; it grows in place where the
// address space allows, and otherwise moves, without copying, to a fresh
// boundary (mremap), where its huge pages stay whole.
#include "memory_pages.h"

#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

namespace cpci::platform {

namespace {

constexpr size_t kLargePage = size_t{2} << 20;
// Huge pages are asked for from a megabyte on, for every buffer in pages of
// its own, so that one that grows on keeps none of its first megabytes in
// 4 kB pages; one of up to two megabytes then holds a whole huge page.
constexpr size_t kAdvisedLength = size_t{1} << 20;

// The length mapped for `bytes`: whole pages, and whole large pages for a
// mapping that is advised to use them, since the system backs only a whole
// large page inside the mapping with one: a buffer that ended in part of one
// had its last two megabytes faulted in 4 kB at a time, each time it grew.
// The page size is asked for each time rather than kept in a local static,
// whose guarded initialisation would bring the C++ runtime's exception
// support into the collector.
size_t mappedLength(size_t bytes) {
  size_t page = bytes >= kAdvisedLength ? kLargePage : static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

// Huge pages are a request: where the system has none, or does not know the
// advice, the mapping works with small pages all the same.
void adviseLargePages(void* pages, size_t length) {
#ifdef MADV_HUGEPAGE
  if (length >= kAdvisedLength) madvise(pages, length, MADV_HUGEPAGE);
#else
  (void)pages;
  (void)length;
#endif
}

// `length` bytes of address space with `protection`, starting on a large-page
// boundary when it is that long; null when there is none.
char* mapAligned(size_t length, int protection) {
  size_t slack = length >= kLargePage ? kLargePage : 0;
  void* mapped = mmap(nullptr, length + slack, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  char* raw = static_cast<char*>(mapped);
  if (slack == 0) return raw;
  char* start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kLargePage - 1) & ~(kLargePage - 1));
  size_t head = static_cast<size_t>(start - raw);
  if (head > 0) munmap(raw, head);
  if (slack - head > 0) munmap(start + length, slack - head);
  return start;
}

}  // namespace

void* allocatePages(size_t bytes) {
  size_t length = mappedLength(bytes);
  char* pages = mapAligned(length, PROT_READ | PROT_WRITE);
  if (pages != nullptr) adviseLargePages(pages, length);
  return pages;
}

void* resizePages(void* pages, size_t oldBytes, size_t newBytes) {
  size_t oldLength = mappedLength(oldBytes);
  size_t newLength = mappedLength(newBytes);
  if (newLength == oldLength) return pages;
  void* resized = mremap(pages, oldLength, newLength, 0);
  if (resized == MAP_FAILED) {
    // No room to grow in place: the pages move to a reserved range that
    // starts on a boundary, which the move replaces.
    char* target = mapAligned(newLength, PROT_NONE);
    if (target == nullptr) return nullptr;
    resized = mremap(pages, oldLength, newLength, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (resized == MAP_FAILED) {
      munmap(target, newLength);
      return nullptr;
    }
  }
  // The advice moves with the mapping; a buffer that has just become long
  // enough is given it now.
  adviseLargePages(resized, newLength);
  return resized;
}

void releasePages(void* pages, size_t bytes) {
  if (pages != nullptr) munmap(pages, mappedLength(bytes));
}

}  // namespace cpci::platform
