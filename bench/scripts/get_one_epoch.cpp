// SPDX-License-Identifier: Apache-2.0
// Stand-in for the agent's get_one_epoch script in the request benchmark:
// writes a 10-row, 9-column Epoch cache file for request id argv[1] into the
// folder named by KV_BENCH_CACHE_HOME and exits 0. It does as little as a
// script can, so that what the benchmark sees beyond the floor is the
// collector's own cost.
//
// argv: path, request id, FAMUUID, REPUUID (as the collector passes them).
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const char* cacheHome = std::getenv("KV_BENCH_CACHE_HOME");
  if (cacheHome == nullptr) return 3;
  char path[1024];
  int length = std::snprintf(path, sizeof path, "%sepochdp%s.log", cacheHome, argv[1]);
  if (length < 0 || length >= static_cast<int>(sizeof path)) return 4;
  std::FILE* cache = std::fopen(path, "w");
  if (cache == nullptr) return 5;
  const char* famuuid = argv[2];
  const char* repuuid = argv[3];
  for (int row = 0; row < 10; ++row) {
    std::fprintf(cache, "/korvane/epochs/%s/epoch%02d;/korvane/replicas/%s/epoch%02d;%d;READY;%d;%d;%s;%s;node-%02d\n",
                 famuuid, row, repuuid, row, 1700000000 + row * 3600, row, 9 - row, famuuid, repuuid, row);
  }
  return std::fclose(cache) == 0 ? 0 : 6;
}
