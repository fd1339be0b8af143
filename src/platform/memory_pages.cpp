// Pages for large buffers on POSIX: private anonymous mappings, grown or
// shrunk in place or moved by the kernel without copying (mremap), and
// advised to use transparent huge pages.
#include "memory_pages.h"

#include <sys/mman.h>

namespace platform {

namespace {

// Large pages are a request: where the system has none (or the advice is
// unknown), the mapping works with small pages all the same.
void adviseLargePages(void* pages, size_t bytes) {
#ifdef MADV_HUGEPAGE
  madvise(pages, bytes, MADV_HUGEPAGE);
#else
  (void)pages;
  (void)bytes;
#endif
}

}  // namespace

void* allocatePages(size_t bytes) {
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return nullptr;
  adviseLargePages(pages, bytes);
  return pages;
}

void* resizePages(void* pages, size_t oldBytes, size_t newBytes) {
  void* moved = mremap(pages, oldBytes, newBytes, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return nullptr;
  // The advice moves with the mapping and covers what it grew by.
  return moved;
}

void releasePages(void* pages, size_t bytes) {
  if (pages != nullptr) munmap(pages, bytes);
}

}  // namespace platform
