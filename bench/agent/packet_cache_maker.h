// SPDX-License-Identifier: Apache-2.0
// The Packet_References cache files of the large-response benchmark, in two
// shapes of row, each column within its width:
// - long rows (about 500 bytes) with realistic paths, ids, digests, times
//   and a free-text column; one row in sixteen holds characters that the
//   response must escape;
// - short rows (about 133 bytes, some 750,000 per 100 MB) of twelve plain
//   fields with nothing to escape, where the cost per row shows.
#ifndef KV_BENCH_PACKET_CACHE_MAKER_H
#define KV_BENCH_PACKET_CACHE_MAKER_H

#include <string>

enum class RowShape { kLong, kShort };

// Writes rows of `shape` to `path` until it holds at least `targetBytes`;
// the size written, or -1 on a failure, and the number of rows in *rows.
// The rows come from a fixed pseudo-random sequence, so every run writes
// the same file.
long long writePacketReferencesCache(const std::string& path, RowShape shape, long long targetBytes, long* rows);

#endif  // KV_BENCH_PACKET_CACHE_MAKER_H
