// SPDX-License-Identifier: Apache-2.0
#include "foundation/sip_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace cpci;

namespace {

// The test vectors of SipHash-2-4's authors: key bytes 00 to 0f, message
// bytes 00, 01, ... of the given length.
TEST(SipHashTest, MatchesTheReferenceVectors) {
  const SipHashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  struct Case {
    size_t length;
    uint64_t hash;
  } cases[] = {{0, 0x726fdb47dd0e0e31ULL},
               {1, 0x74f839c593dc67fdULL},
               {8, 0x93f5f5799a932462ULL},
               {15, 0xa129ca6149be45e5ULL}};
  std::vector<unsigned char> message(16);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<unsigned char>(i);
  for (const Case& c : cases) EXPECT_EQ(sipHash24(key, message.data(), c.length), c.hash) << c.length;
}

}  // namespace
