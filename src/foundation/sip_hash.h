// SPDX-License-Identifier: Apache-2.0
// SipHash-2-4: a keyed hash of a byte string. Without the 128-bit key, no
// one can compute it, so no one can choose strings that collide under it;
// it serves tables whose keys come from a peer of the process.
#ifndef KV_FOUNDATION_SIP_HASH_H
#define KV_FOUNDATION_SIP_HASH_H

#include <cstddef>
#include <cstdint>

namespace cpci {

// The key as two 64-bit words: bytes 0-7 and 8-15, each read little-endian.
struct SipHashKey {
  uint64_t k0;
  uint64_t k1;
};

// The 64-bit SipHash-2-4 of `length` bytes at `data` under `key`.
uint64_t sipHash24(const SipHashKey& key, const void* data, size_t length);

}  // namespace cpci

#endif  // KV_FOUNDATION_SIP_HASH_H
