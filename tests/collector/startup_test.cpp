// SPDX-License-Identifier: Apache-2.0
// Start-up pieces that need no agent: the Korvane home from the registry,
// and a start without CP_PORT.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "collector/kv_client.h"
#include "support/test_environment.h"
#include "support/test_registry.h"
#include "support/trace_capture.h"

using namespace cpci;

namespace {

struct HomeRead {
  int result;
  bool handedOut;
  std::string home;
};

HomeRead readHome() {
  char* home = nullptr;
  HomeRead read{kv_client::get_kv_home(&home), home != nullptr, home != nullptr ? home : ""};
  std::free(home);
  return read;
}

TEST(StartupTest, ReadsTheKorvaneHomeUpToItsFirstZeroByte) {
  struct Case {
    const char* name;
    std::string stored;
    std::string home;
  } cases[] = {
#ifndef _WIN32
      {"final line feed dropped", "/opt/korvane\n", "/opt/korvane"},
#endif
      {"no terminating zero", "/opt/korvane", "/opt/korvane"},
      {"terminating zero", std::string("/opt/korvane\0", 13), "/opt/korvane"},
      {"zero inside", std::string("/opt/kor\0vane", 13), "/opt/kor"},
      {"empty value", "", ""},
      // UTF-8: on Windows the value is stored as UTF-16 and read back in the
      // program's code page, UTF-8, with more bytes than UTF-16 has.
      {"characters beyond ASCII", "C:\\K\xc3\xb6rvane\\\xd0\xb4\xd0\xbe\xd0\xbc\\\xe6\x97\xa5\xe6\x9c\xac",
       "C:\\K\xc3\xb6rvane\\\xd0\xb4\xd0\xbe\xd0\xbc\\\xe6\x97\xa5\xe6\x9c\xac"},
  };
  for (const Case& c : cases) {
    TestRegistry registry;
    registry.setProductHome(c.stored);
    TraceCapture capture;
    HomeRead read = readHome();
    EXPECT_EQ(read.result, 0) << c.name;
    EXPECT_EQ(read.home, c.home) << c.name;
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"Entry", "Exit rc=0"})) << c.name;
  }
}

TEST(StartupTest, MissingKeyOrValueIsReportedAndHandsOutNothing) {
  TestRegistry registry;
  {
    TraceCapture capture(TRC_ERROR);
    HomeRead read = readHome();
    EXPECT_EQ(read.result, 1);
    EXPECT_FALSE(read.handedOut);
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"Could not open head key"}));
  }
  registry.setOtherValue();
  {
    TraceCapture capture(TRC_ERROR);
    HomeRead read = readHome();
    EXPECT_EQ(read.result, 1);
    EXPECT_FALSE(read.handedOut);
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"Failed determining key size"}));
  }
}

TEST(StartupTest, WithoutCpPortTheProcessEndsWithTheLibraryResult) {
  unsetEnvironment("CP_PORT");
  TraceCapture capture;
  EXPECT_EQ(kv_client::main(0, nullptr), -1);
  EXPECT_TRUE(capture.has("Unable to open connection for Korvane agent", "kv_client::main"));
  EXPECT_EQ(capture.records.back().text, "Exit rc=-1");
  EXPECT_FALSE(capture.has("Entry", "kv_client::get_kv_home"));
}

}  // namespace
