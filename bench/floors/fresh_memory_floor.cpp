// SPDX-License-Identifier: Apache-2.0
// The floor under a response that needs memory the process has not used
// before: maps `megabytes` of fresh memory the way the collector's large
// buffers are mapped (starting on a huge-page boundary, huge pages
// advised), writes one byte in every 4 kB page, and gives it back. Prints
// the seconds the writing took. On a virtual machine whose host takes back
// the guest's free memory, this is what a first touch costs.
//
// argv: path, megabytes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fresh_memory_floor <megabytes>\n");
    return 2;
  }
  size_t length = static_cast<size_t>(std::atol(argv[1])) << 20;
  constexpr size_t kLargePage = size_t{2} << 20;
  void* mapped = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return 1;
  auto* start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mapped) + kLargePage - 1) & ~(kLargePage - 1));
  madvise(start, length, MADV_HUGEPAGE);
  auto begin = std::chrono::steady_clock::now();
  for (size_t at = 0; at < length; at += 4096) start[at] = 1;
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
  munmap(mapped, length + kLargePage);
  std::printf("%.6f\n", elapsed.count());
  return 0;
}
