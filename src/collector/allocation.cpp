// SPDX-License-Identifier: Apache-2.0
// The kv_client process's allocation functions, in place of the C++ runtime
// library's. The code is built without exceptions and uses new only for a
// few long-lived records; taking that memory straight from malloc leaves the
// executable with no need of the runtime library, whose pages were most of
// an idle collector's resident memory. A plain new that finds no memory ends
// the process, as the runtime's does in a program without exceptions; the
// library's own records use the nothrow form and report no memory instead.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
  void* memory = std::malloc(size != 0 ? size : 1);
  if (memory == nullptr) std::abort();
  return memory;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }

void* operator new[](std::size_t size) { return operator new(size); }

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

void operator delete[](void* memory) noexcept { std::free(memory); }

void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
