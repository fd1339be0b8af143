// SPDX-License-Identifier: Apache-2.0
// Windows Sockets' start and end under ClientSocket: each start is ended
// once; an end without a start fails with WSANOTINITIALISED, which
// ClientSocket's destructor records.
#include "platform/tcp_client.h"

#include <gtest/gtest.h>

using namespace cpci;

namespace {

TEST(TcpClientWindowsTest, EachStartIsEndedOnceAndAnExtraEndFails) {
  ASSERT_EQ(platform::tcpStartup(), 0);
  ASSERT_EQ(platform::tcpStartup(), 0);
  int handle = platform::tcpOpenSocket();
  EXPECT_NE(handle, platform::kInvalidSocket);
  platform::tcpClose(handle);
  EXPECT_TRUE(platform::tcpCleanup());
  EXPECT_TRUE(platform::tcpCleanup());
  EXPECT_FALSE(platform::tcpCleanup());
  EXPECT_EQ(platform::lastSocketError(), 10093);  // WSANOTINITIALISED
  // Without a start no socket can be made.
  EXPECT_EQ(platform::tcpOpenSocket(), platform::kInvalidSocket);
}

}  // namespace
