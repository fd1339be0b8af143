// SPDX-License-Identifier: Apache-2.0
// Random bytes from the system, alike on every system: the whole buffer is
// filled, and no two fillings are the same.
#include "platform/random_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace cpci;

namespace {

TEST(RandomBytesTest, FillsTheWholeBufferAnewEachTime) {
  // A megabyte is more than one call of some systems' sources gives.
  constexpr size_t kLength = 1 << 20;
  std::vector<unsigned char> first(kLength + 1, 0), second(kLength, 0);
  first[kLength] = 0xa5;
  ASSERT_TRUE(platform::randomBytes(first.data(), kLength));
  ASSERT_TRUE(platform::randomBytes(second.data(), kLength));
  EXPECT_EQ(first[kLength], 0xa5);  // not a byte past the end
  EXPECT_FALSE(std::equal(second.begin(), second.end(), first.begin()));
  // Every part of the buffer was written: no run of 64 zero bytes is left,
  // which a random megabyte holds with a chance of about 2^-490.
  size_t zeros = 0, longest = 0;
  for (size_t i = 0; i < kLength; ++i) {
    zeros = first[i] == 0 ? zeros + 1 : 0;
    if (zeros > longest) longest = zeros;
  }
  EXPECT_LT(longest, 64u);
  EXPECT_TRUE(platform::randomBytes(nullptr, 0));
}

}  // namespace
