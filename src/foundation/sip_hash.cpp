// SipHash-2-4 as its authors define it: two compression rounds per 8-byte
// word of the message, four finalisation rounds.
#include "sip_hash.h"

namespace {

uint64_t rotateLeft(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
  uint64_t v0, v1, v2, v3;

  void rounds(int count) {
    for (int i = 0; i < count; ++i) {
      v0 += v1;
      v1 = rotateLeft(v1, 13);
      v1 ^= v0;
      v0 = rotateLeft(v0, 32);
      v2 += v3;
      v3 = rotateLeft(v3, 16);
      v3 ^= v2;
      v0 += v3;
      v3 = rotateLeft(v3, 21);
      v3 ^= v0;
      v2 += v1;
      v1 = rotateLeft(v1, 17);
      v1 ^= v2;
      v2 = rotateLeft(v2, 32);
    }
  }

  void compress(uint64_t word) {
    v3 ^= word;
    rounds(2);
    v0 ^= word;
  }
};

// Up to eight bytes as a little-endian word.
uint64_t littleEndian(const unsigned char* bytes, size_t count) {
  uint64_t word = 0;
  for (size_t i = 0; i < count; ++i) word |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return word;
}

}  // namespace

uint64_t sipHash24(const SipHashKey& key, const void* data, size_t length) {
  SipState state{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
                 key.k1 ^ 0x7465646279746573ULL};
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t whole = length - length % 8;
  for (size_t i = 0; i < whole; i += 8) state.compress(littleEndian(bytes + i, 8));
  // The last word: the bytes left over, and the length's low byte on top.
  state.compress(littleEndian(bytes + whole, length % 8) | (static_cast<uint64_t>(length) << 56));
  state.v2 ^= 0xff;
  state.rounds(4);
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}
