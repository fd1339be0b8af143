// SPDX-License-Identifier: Apache-2.0
// Reading cache files in blocks and writing new ones: what every system
// does alike. What may stand at a file's name is each system's own
// (text_file_posix_test, text_file_windows_test).
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/path_separator.h"
#include "support/open_cache_folder.h"
#include "support/temp_folder.h"

using namespace cpci;

namespace {

// Reads the open file to its end in blocks of `block` bytes; "" and a
// failure when a read fails.
std::string readAll(platform::TextFileReader& reader, size_t block) {
  std::string content;
  std::string space(block, '\0');
  for (;;) {
    long got = reader.read(space.data(), block);
    EXPECT_GE(got, 0);
    if (got <= 0) return content;
    content.append(space.data(), static_cast<size_t>(got));
  }
}

TEST(TextFileTest, ReadsTheBytesAsTheyAreInBlocks) {
  TempFolder dir;
  std::string content = std::string("a;b\r\n\0nul;", 10) + std::string(100000, 'x') + "\nlast";
  dir.write("cache", content);
  for (size_t block : {size_t{7}, size_t{4096}, size_t{1} << 20}) {
    OpenCacheFolder open(dir.path());
    platform::TextFileReader reader;
    ASSERT_EQ(reader.open(open.folder, "cache").outcome, platform::FileOutcome::kDone);
    EXPECT_EQ(reader.size(), static_cast<long long>(content.size()));
    EXPECT_TRUE(readAll(reader, block) == content) << block;
    EXPECT_TRUE(reader.readUnchanged());
  }
}

// A file that another process writes, truncates or rewrites while it is
// read is not the file that opened.
TEST(TextFileTest, AFileThatChangesWhileItIsReadShows) {
  struct Case {
    const char* name;
    const char* mode;  // how the other process opens it
    std::string written;
  } cases[] = {
      {"grown", "ab", "row;2\n"},
      {"truncated", "wb", ""},
      {"rewritten in place, the same size", "r+b", "ROW;1\n"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    dir.write("cache", "row;1\n");
    OpenCacheFolder open(dir.path());
    platform::TextFileReader reader;
    ASSERT_EQ(reader.open(open.folder, "cache").outcome, platform::FileOutcome::kDone);
    // Later than the open by more than a tick of the clock that stamps
    // files.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::FILE* other = std::fopen(dir.file("cache").c_str(), c.mode);
    ASSERT_NE(other, nullptr);
    std::fputs(c.written.c_str(), other);
    std::fclose(other);
    readAll(reader, 4096);
    EXPECT_FALSE(reader.readUnchanged()) << c.name;
  }
}

// The reader ends at the size that the file had at the open: bytes added
// after the last of them was read show all the same.
TEST(TextFileTest, AFileThatGrowsAfterItsBytesWereReadShows) {
  TempFolder dir;
  dir.write("cache", "row;1\n");
  OpenCacheFolder open(dir.path());
  platform::TextFileReader reader;
  ASSERT_EQ(reader.open(open.folder, "cache").outcome, platform::FileOutcome::kDone);
  char block[64];
  ASSERT_EQ(reader.read(block, sizeof block), 6);
  std::FILE* other = std::fopen(dir.file("cache").c_str(), "ab");
  ASSERT_NE(other, nullptr);
  std::fputs("row;2\n", other);
  std::fclose(other);
  EXPECT_EQ(reader.read(block, sizeof block), 0);
  EXPECT_FALSE(reader.readUnchanged());
}

TEST(TextFileTest, AFileNotReadToItsEndIsNotReadWhole) {
  TempFolder dir;
  dir.write("cache", "row;1\nrow;2\n");
  OpenCacheFolder open(dir.path());
  platform::TextFileReader reader;
  ASSERT_EQ(reader.open(open.folder, "cache").outcome, platform::FileOutcome::kDone);
  char block[4];
  ASSERT_EQ(reader.read(block, sizeof block), 4);
  EXPECT_FALSE(reader.readUnchanged());
}

TEST(TextFileTest, WriteFailsWhereTheFileCannotBeCreated) {
  TempFolder dir;
  OpenCacheFolder open(dir.path());
  platform::FileResult written = platform::writeNewTextFile(open.folder, "no_such_folder" KV_PATH_SEPARATOR "x", "x");
  EXPECT_EQ(written.outcome, platform::FileOutcome::kFailed);
  EXPECT_STRNE(written.description, "");
}

}  // namespace
