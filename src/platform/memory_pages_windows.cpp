// SPDX-License-Identifier: Apache-2.0
// Pages for large buffers on Windows: VirtualAlloc'd regions that reserve
// twice the address space they commit, so that a buffer grows in place by
// committing more of its reservation (no copy), as mremap lets it on POSIX;
// only a buffer that outgrows its reservation moves, to a new region twice
// its new size. Shrinking decommits the tail, which leaves the process at
// once. Large pages would need a privilege that a service account rarely
// holds, so small pages serve.
#include "memory_pages.h"

#include <windows.h>

#include <cstring>

namespace cpci::platform {

namespace {

// The address space reserved for a region that commits `bytes`.
size_t reservationFor(size_t bytes) { return bytes <= SIZE_MAX / 2 ? bytes * 2 : bytes; }

// The bytes reserved from `pages`, the base of a region, on.
size_t reservedBytes(void* pages) {
  size_t total = 0;
  MEMORY_BASIC_INFORMATION part{};
  while (VirtualQuery(static_cast<char*>(pages) + total, &part, sizeof part) == sizeof part &&
         part.AllocationBase == pages && part.State != MEM_FREE) {
    total += part.RegionSize;
  }
  return total;
}

size_t pageSize() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  return system.dwPageSize;
}

}  // namespace

void* allocatePages(size_t bytes) {
  void* pages = VirtualAlloc(nullptr, reservationFor(bytes), MEM_RESERVE, PAGE_READWRITE);
  if (pages == nullptr) pages = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_READWRITE);
  if (pages == nullptr) return nullptr;
  if (VirtualAlloc(pages, bytes, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    VirtualFree(pages, 0, MEM_RELEASE);
    return nullptr;
  }
  return pages;
}

void* resizePages(void* pages, size_t oldBytes, size_t newBytes) {
  if (newBytes <= oldBytes) {
    size_t page = pageSize();
    size_t kept = (newBytes + page - 1) / page * page;
    if (kept < oldBytes) VirtualFree(static_cast<char*>(pages) + kept, oldBytes - kept, MEM_DECOMMIT);
    return pages;
  }
  if (newBytes <= reservedBytes(pages) && VirtualAlloc(pages, newBytes, MEM_COMMIT, PAGE_READWRITE) != nullptr) {
    return pages;
  }
  void* moved = allocatePages(newBytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pages, oldBytes);
  releasePages(pages, oldBytes);
  return moved;
}

void releasePages(void* pages, size_t /*bytes*/) {
  if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace cpci::platform
