// The Packet_References cache file of the large-response benchmark: rows of
// twelve ";"-separated columns, each within its column's width, with
// realistic paths, ids, digests and times; one row in sixteen holds
// characters that the response must escape.
#ifndef KV_BENCH_PACKET_CACHE_MAKER_H
#define KV_BENCH_PACKET_CACHE_MAKER_H

#include <string>

// Writes rows to `path` until it holds at least `targetBytes`; the size
// written, or -1 on a failure.
long long writePacketReferencesCache(const std::string& path, long long targetBytes);

#endif  // KV_BENCH_PACKET_CACHE_MAKER_H
