// SPDX-License-Identifier: Apache-2.0
// SipHash-2-4 as its authors define it: two compression rounds per 8-byte
// word of the message, four finalisation rounds. The round is a macro, as in
// the reference code, so that unoptimised and sanitizer builds (which call
// this for every attribute of every request line) keep the state in locals
// rather than paying a call per rotation.
#include "sip_hash.h"

#include <cstring>

namespace cpci {

namespace {

// Eight bytes as a little-endian word.
uint64_t littleEndianWord(const unsigned char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Fewer than eight bytes as a little-endian word.
uint64_t littleEndianTail(const unsigned char* bytes, size_t count) {
  uint64_t word = 0;
  for (size_t i = 0; i < count; ++i) word |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return word;
}

}  // namespace

#define SIP_ROTATE(x, bits) (((x) << (bits)) | ((x) >> (64 - (bits))))
#define SIP_ROUND                \
  do {                           \
    v0 += v1;                    \
    v1 = SIP_ROTATE(v1, 13);     \
    v1 ^= v0;                    \
    v0 = SIP_ROTATE(v0, 32);     \
    v2 += v3;                    \
    v3 = SIP_ROTATE(v3, 16);     \
    v3 ^= v2;                    \
    v0 += v3;                    \
    v3 = SIP_ROTATE(v3, 21);     \
    v3 ^= v0;                    \
    v2 += v1;                    \
    v1 = SIP_ROTATE(v1, 17);     \
    v1 ^= v2;                    \
    v2 = SIP_ROTATE(v2, 32);     \
  } while (false)

uint64_t sipHash24(const SipHashKey& key, const void* data, size_t length) {
  uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL;
  uint64_t v1 = key.k1 ^ 0x646f72616e646f6dULL;
  uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL;
  uint64_t v3 = key.k1 ^ 0x7465646279746573ULL;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const unsigned char* end = bytes + (length - length % 8);
  for (; bytes != end; bytes += 8) {
    uint64_t word = littleEndianWord(bytes);
    v3 ^= word;
    SIP_ROUND;
    SIP_ROUND;
    v0 ^= word;
  }
  // The last word: the bytes left over, and the length's low byte on top.
  uint64_t last = littleEndianTail(bytes, length % 8) | (static_cast<uint64_t>(length) << 56);
  v3 ^= last;
  SIP_ROUND;
  SIP_ROUND;
  v0 ^= last;
  v2 ^= 0xff;
  SIP_ROUND;
  SIP_ROUND;
  SIP_ROUND;
  SIP_ROUND;
  return v0 ^ v1 ^ v2 ^ v3;
}

#undef SIP_ROUND
#undef SIP_ROTATE

}  // namespace cpci
