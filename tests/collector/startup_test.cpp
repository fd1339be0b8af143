// SPDX-License-Identifier: Apache-2.0
// Start-up pieces that need no agent: the Korvane home from the registry,
// and a start without CP_PORT.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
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

// Beside the record of the step that failed, one names the key or the value
// and gives the system's words.
TEST(StartupTest, MissingKeyOrValueIsReportedAndHandsOutNothing) {
  TestRegistry registry;
  const std::string key = "The Korvane home cannot be read: the key HKEY_LOCAL_MACHINE\\SOFTWARE\\BELTROX\\KORVANE\\2.0";
  {
    TraceCapture capture(TRC_ERROR);
    HomeRead read = readHome();
    EXPECT_EQ(read.result, 1);
    EXPECT_FALSE(read.handedOut);
    std::vector<std::string> texts = capture.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Could not open head key");
    EXPECT_EQ(texts[1].rfind(key, 0), 0u) << texts[1];
    EXPECT_NE(texts[1].find(" cannot be opened: "), std::string::npos) << texts[1];
    EXPECT_NE(texts[1].back(), ' ') << texts[1];
  }
  registry.setOtherValue();
  {
    TraceCapture capture(TRC_ERROR);
    HomeRead read = readHome();
    EXPECT_EQ(read.result, 1);
    EXPECT_FALSE(read.handedOut);
    std::vector<std::string> texts = capture.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Failed determining key size");
    EXPECT_NE(texts[1].find("ProductHome"), std::string::npos) << texts[1];
    EXPECT_NE(texts[1].find(" cannot be read: "), std::string::npos) << texts[1];
  }
}

#ifndef _WIN32
// The value is read as a regular file of bounded size: a FIFO that no one
// writes, a device that never ends or a huge file neither holds start-up
// nor fills its memory, and the record says why.
TEST(StartupTest, AValueThatIsNoRegularFileOrTooLargeIsRefusedAtOnce) {
  struct Case {
    const char* name;
    void (*make)(const std::string& value);
    const char* why;
  } cases[] = {
      {"a FIFO", [](const std::string& v) { ASSERT_EQ(mkfifo(v.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {"a link to /dev/zero", [](const std::string& v) { ASSERT_EQ(symlink("/dev/zero", v.c_str()), 0); },
       "a character device, not a regular file"},
      {"a folder", [](const std::string& v) { ASSERT_EQ(mkdir(v.c_str(), 0700), 0); }, "a folder, not a regular file"},
      {"a file beyond the most a value holds",
       [](const std::string& v) { ASSERT_EQ(truncate((std::ofstream(v), v).c_str(), 65537), 0); },
       "it holds more than 65536 bytes, more than a value may hold"},
  };
  for (const Case& c : cases) {
    TestRegistry registry;
    registry.setProductHome("/opt/korvane");
    std::string value = std::string(std::getenv("KV_REGISTRY_DIR")) +
                        "/HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/2.0/ProductHome";
    ASSERT_EQ(unlink(value.c_str()), 0);
    c.make(value);
    TraceCapture capture(TRC_ERROR);
    HomeRead read = readHome();
    EXPECT_EQ(read.result, 1) << c.name;
    std::vector<std::string> texts = capture.texts();
    ASSERT_EQ(texts.size(), 2u) << c.name;
    EXPECT_EQ(texts[1], "The Korvane home cannot be read: " + value + " cannot be read: " + c.why) << c.name;
  }
}
#endif

TEST(StartupTest, WithoutCpPortTheProcessEndsWithTheLibraryResult) {
  unsetEnvironment("CP_PORT");
  TraceCapture capture;
  EXPECT_EQ(kv_client::main(0, nullptr), -1);
  EXPECT_TRUE(capture.has("Unable to open connection for Korvane agent", "kv_client::main"));
  EXPECT_EQ(capture.records.back().text, "Exit rc=-1");
  EXPECT_FALSE(capture.has("Entry", "kv_client::get_kv_home"));
}

}  // namespace
