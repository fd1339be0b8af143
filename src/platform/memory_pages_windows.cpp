// Pages for large buffers on Windows: VirtualAlloc'd regions, committed at
// once and released whole. Large pages would need a privilege that a
// service account rarely holds, so small pages serve. A region cannot grow
// in place reliably: a resize takes a new region and copies.
#include "memory_pages.h"

#include <windows.h>

#include <cstring>

namespace platform {

void* allocatePages(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void* resizePages(void* pages, size_t oldBytes, size_t newBytes) {
  void* moved = allocatePages(newBytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pages, oldBytes < newBytes ? oldBytes : newBytes);
  releasePages(pages, oldBytes);
  return moved;
}

void releasePages(void* pages, size_t /*bytes*/) {
  if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace platform
