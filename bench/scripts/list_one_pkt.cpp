// SPDX-License-Identifier: Apache-2.0
// Stand-in for the agent's list_one_pkt script in the large-response
// benchmark: moves the prepared cache file <cache>pktref<id>.prepared over
// the collector's input file <cache>pktref<id>.log and exits 0. A rename
// costs nothing, so the measurement stays on the collector.
//
// argv: path, request id. The cache folder is KV_BENCH_CACHE_HOME.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* cacheHome = std::getenv("KV_BENCH_CACHE_HOME");
  if (cacheHome == nullptr) return 3;
  char prepared[1024];
  char cache[1024];
  int preparedLength = std::snprintf(prepared, sizeof prepared, "%spktref%s.prepared", cacheHome, argv[1]);
  int cacheLength = std::snprintf(cache, sizeof cache, "%spktref%s.log", cacheHome, argv[1]);
  if (preparedLength < 0 || preparedLength >= static_cast<int>(sizeof prepared)) return 4;
  if (cacheLength < 0 || cacheLength >= static_cast<int>(sizeof cache)) return 4;
  return std::rename(prepared, cache) == 0 ? 0 : 5;
}
