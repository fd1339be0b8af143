// SPDX-License-Identifier: Apache-2.0
// The floor under the cost of one data request: what any collector pays to
// answer it. Starts the same get_one_epoch the same way the collector does
// (posix_spawn with argv = path, id, FAMUUID, REPUUID; waitpid), then reads
// its cache file line by line and deletes it, `count` times one after the
// other, with the ids <first> to <first> + count - 1. Prints each run's
// latency in microseconds, one a line, and then "cpu <us>": its own user +
// system time over the runs, the part of the floor that a collector's own
// CPU time compares with.
//
// argv: path, script, first, count, FAMUUID, REPUUID. The cache folder is
// KV_BENCH_CACHE_HOME, as for the script.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs the script for `id` and consumes its cache file; false on any failure.
bool runOnce(const char* script, const std::string& id, const char* famuuid, const char* repuuid,
             const char* cacheHome) {
  const char* arguments[] = {script, id.c_str(), famuuid, repuuid, nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, script, nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;

  std::string cachePath = std::string(cacheHome) + "epochdp" + id + ".log";
  std::FILE* cache = std::fopen(cachePath.c_str(), "r");
  if (cache == nullptr) return false;
  char line[4096];
  int rows = 0;
  while (std::fgets(line, sizeof line, cache) != nullptr) ++rows;
  std::fclose(cache);
  return std::remove(cachePath.c_str()) == 0 && rows == 10;
}

double ownCpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
  const char* cacheHome = std::getenv("KV_BENCH_CACHE_HOME");
  if (argc != 6 || cacheHome == nullptr) {
    std::fprintf(stderr, "usage: KV_BENCH_CACHE_HOME=<dir/> spawn_floor <script> <first> <count> <famuuid> <repuuid>\n");
    return 2;
  }
  int first = std::atoi(argv[2]);
  int count = std::atoi(argv[3]);
  double cpuBefore = ownCpuMicroseconds();
  for (int i = first; i < first + count; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!runOnce(argv[1], "f" + std::to_string(i), argv[4], argv[5], cacheHome)) {
      std::fprintf(stderr, "spawn_floor: run %d failed\n", i);
      return 1;
    }
    std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.1f\n", elapsed.count());
  }
  std::printf("cpu %.1f\n", ownCpuMicroseconds() - cpuBefore);
  return 0;
}
