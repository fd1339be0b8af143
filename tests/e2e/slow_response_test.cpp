// SPDX-License-Identifier: Apache-2.0
// A cache file over 2 GB end to end, in flat memory: no length on the way
// may be a 32-bit count. Minutes of writing and reading, so it runs only
// under the ctest label `slow` (make slow), not in make test.
#include <gtest/gtest.h>

#include "large_response_session.h"

namespace {

TEST_F(LargeResponseTest, AFileOverTwoGigabytesGoesOutInFlatMemory) {
  if (kOnWindows) GTEST_SKIP() << "the collector's memory is read from /proc";
  expectStreamedInFlatMemory(2'300'000'000LL);
}

}  // namespace
