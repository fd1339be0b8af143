// SPDX-License-Identifier: Apache-2.0
// The trace file through rotation. logrotate's default (create) renames the
// file and makes a new one in its place; some setups remove it; copytruncate
// copies it and cuts it to nothing. At most a second after the path stops
// naming the file open, the next record opens the path anew, with the same
// checks as at the start; a cut file takes the next record at its start.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/trace_scope.h"
#include "platform/trace_control.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"
#include "support/wine.h"

using namespace cpci;

KV_TRACE_UNIT();

namespace {

namespace fs = std::filesystem;

void record(const std::string& text) {
  TRACE_FUNCTION("rotated");
  TRACE_ERROR("%s", text.c_str());
}

// The texts of the records in `content`, in order; a line that is no whole
// record shows as "<not a record: ...>".
std::vector<std::string> recordTexts(const std::string& content) {
  static const std::regex kRecord(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \d+ \w+ rotated: (.*))");
  std::vector<std::string> texts;
  std::istringstream lines(content);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    texts.push_back(std::regex_match(line, match, kRecord) ? match[1].str() : "<not a record: " + line + ">");
  }
  return texts;
}

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> texts;
  for (int i = from; i < to; ++i) texts.push_back("after " + std::to_string(i));
  return texts;
}

class TraceRotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    fs::create_directories(dir.file("logs"));
    path = dir.file("logs/trace.log");
    setEnvironment("KV_TRACE_FILE", path);
    setEnvironment("KV_TRACE", "error");
    trace_control::reloadFromEnvironment();
  }
  void TearDown() override {
    unsetEnvironment("KV_TRACE_FILE");
    unsetEnvironment("KV_TRACE");
    trace_control::reloadFromEnvironment();
  }

  // Writes the records "after 0", "after 1", ... 20 ms apart until one of
  // them is in the file at the trace path, or `seconds` passed. The number
  // of the one found there, -1 when none was.
  int recordUntilAtPath(int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
      record("after " + std::to_string(i));
      std::vector<std::string> texts = recordTexts(dir.read("logs/trace.log"));
      if (!texts.empty() && texts.back() == "after " + std::to_string(i)) return i;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  TempFolder dir;
  std::string path;
};

// logrotate's create mode, with and without the new file it makes, and a
// removed file: records go on at the path within about a second, and until
// then into the renamed file, none lost and none twice.
TEST_F(TraceRotationTest, ARenamedOrRemovedFileIsFollowedToThePath) {
  struct Case {
    const char* name;
    bool makeNewFile;  // after renaming, as logrotate's create does
    bool remove;
  } cases[] = {{"renamed, a new file made in its place", true, false},
               {"renamed", false, false},
               {"removed", false, true}};
  for (const Case& c : cases) {
#ifdef _WIN32
    // The name of a deleted file stays, pending, while it is open; Wine
    // does not report that (Windows does, and the file is reopened).
    if (c.remove && runningUnderWine()) continue;
#endif
    record("before");
    auto rotated = std::chrono::steady_clock::now();
    if (c.remove) {
      ASSERT_TRUE(fs::remove(path)) << c.name;
    } else {
      fs::rename(path, path + ".1");
      if (c.makeNewFile) dir.write("logs/trace.log", "");
    }
    int first = recordUntilAtPath(5);
    auto took = std::chrono::steady_clock::now() - rotated;
    ASSERT_GE(first, 0) << c.name << ": the path never took a record";
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << c.name << ": looked at once a second";
    EXPECT_EQ(recordTexts(dir.read("logs/trace.log")), numbered(first, first + 1)) << c.name;
    if (!c.remove) {
      std::vector<std::string> old = numbered(0, first);
      old.insert(old.begin(), "before");
      EXPECT_EQ(recordTexts(dir.read("logs/trace.log.1")), old) << c.name;
    }
    // The next case starts from a fresh file.
    trace_control::reloadFromEnvironment();
    fs::remove(path);
    fs::remove(path + ".1");
  }
}

// copytruncate: the file open is copied and cut to nothing; the next record
// is its first line, written at its start (appending), not past a hole.
TEST_F(TraceRotationTest, ACutFileTakesTheNextRecordAtItsStart) {
  record("before");
  fs::copy_file(path, path + ".1");
  fs::resize_file(path, 0);
  record("after");
  EXPECT_EQ(dir.read("logs/trace.log").find('\0'), std::string::npos);
  EXPECT_EQ(recordTexts(dir.read("logs/trace.log")), std::vector<std::string>{"after"});
  EXPECT_EQ(recordTexts(dir.read("logs/trace.log.1")), std::vector<std::string>{"before"});
}

#ifndef _WIN32
// While standard error is redirected to a file of its own: what was written
// to it.
class StandardErrorCapture {
 public:
  explicit StandardErrorCapture(const std::string& file) : file_(file) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StandardErrorCapture() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

 private:
  std::string file_;
  int saved_ = -1;
};

// A link put at the path after the rename is never followed, as at the
// start: the records go to standard error, the first of them a warning that
// says why.
TEST_F(TraceRotationTest, ALinkInThePlaceOfTheRenamedFileIsNotFollowed) {
  record("before");
  dir.write("elsewhere", "kept\n");
  fs::rename(path, path + ".1");
  fs::create_symlink(dir.file("elsewhere"), path);
  std::vector<std::string> onStandardError;
  {
    StandardErrorCapture capture(dir.file("stderr"));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
      record("after " + std::to_string(i));
      if (!dir.read("stderr").empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    record("later");
  }
  EXPECT_EQ(dir.read("elsewhere"), "kept\n");
  onStandardError = recordTexts(dir.read("stderr"));
  ASSERT_EQ(onStandardError.size(), 3u) << dir.read("stderr");
  EXPECT_EQ(onStandardError[0],
            "Trace file " + path + " not used: a symbolic link, not a regular file; records go to standard error");
  EXPECT_EQ(onStandardError[2], "later");
  EXPECT_NE(dir.read("stderr").find(" warning rotated: Trace file "), std::string::npos);
}

// A path that cannot be opened again for now (its folder was renamed with
// it) keeps the records in the file open, with one warning there; once the
// path can be opened, records go there.
TEST_F(TraceRotationTest, APathThatCannotOpenYetKeepsTheRecordsInTheRenamedFile) {
  record("before");
  fs::rename(dir.file("logs"), dir.file("old logs"));
  std::string warning = "Trace file " + path +
                        " could not be opened again: No such file or directory; records go to the file it named "
                        "before until it can";
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    record("while away " + std::to_string(i));
    if (i >= 10 && dir.read("old logs/trace.log").find(warning) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Another second at least: the warning is not repeated.
  for (int i = 0; i < 60; ++i) {
    record("still away");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string old = dir.read("old logs/trace.log");
  std::vector<std::string> texts = recordTexts(old);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), warning), 1) << old;
  EXPECT_EQ(texts.front(), "before");
  EXPECT_EQ(texts.back(), "still away");

  fs::create_directories(dir.file("logs"));
  int first = recordUntilAtPath(5);
  ASSERT_GE(first, 0);
  EXPECT_EQ(recordTexts(dir.read("logs/trace.log")), numbered(first, first + 1));
}
#endif

}  // namespace
