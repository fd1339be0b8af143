// SPDX-License-Identifier: Apache-2.0
// Reading cache files line by line and writing new ones: what every system
// does alike. What may stand at a file's name is each system's own
// (text_file_posix_test, text_file_windows_test).
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/path_separator.h"
#include "support/open_cache_folder.h"
#include "support/temp_folder.h"

namespace {

TEST(TextFileTest, ReadsLinesUpToTheBufferSizeAndReportsTheEnd) {
  TempFolder dir;
  dir.write("cache", "a;b\r\n" + std::string(10, 'x') + "\nlast");
  OpenCacheFolder open(dir.path());
  platform::TextFileReader reader;
  ASSERT_EQ(reader.open(open.folder, "cache").outcome, platform::FileOutcome::kDone);
  char line[8];
  std::vector<std::string> lines;
  while (reader.readLine(line, sizeof line)) lines.push_back(line);
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(lines, (std::vector<std::string>{"a;b\r\n", "xxxxxxx", "xxx\n", "last"}));
}

// A file of a few megabytes is read through the large buffer: lines that
// cross a buffer refill, and lines longer than the reading size, come out as
// from a small file. Every line is distinct, so a lost or doubled piece shows.
TEST(TextFileTest, LargeFileReadsTheSameLinesAcrossBufferRefills) {
  TempFolder dir;
  std::vector<std::string> expected;
  std::string content;
  for (int row = 0; content.size() < 3u * 1024 * 1024; ++row) {
    std::string line = std::to_string(row) + ";" + std::string(static_cast<size_t>(row * 37 % 9000), 'a' + row % 26);
    content += line + "\n";
    std::string rest = line + "\n";
    for (; rest.size() > 4095; rest.erase(0, 4095)) expected.push_back(rest.substr(0, 4095));
    expected.push_back(rest);
  }
  dir.write("cache", content + "end");
  expected.push_back("end");
  OpenCacheFolder open(dir.path());
  platform::TextFileReader reader;
  ASSERT_EQ(reader.open(open.folder, "cache").outcome, platform::FileOutcome::kDone);
  char line[4096];
  std::vector<std::string> lines;
  while (reader.readLine(line, sizeof line)) lines.push_back(line);
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(lines.size(), expected.size());
  EXPECT_TRUE(lines == expected);
}

// The buffer is sized from the file's size at the open; a file that grows
// after it (a script's child still writing) is read to its new end all the
// same.
TEST(TextFileTest, AFileThatGrowsAfterTheOpenIsReadToItsEnd) {
  TempFolder dir;
  dir.write("cache", "first;1\n");
  OpenCacheFolder open(dir.path());
  platform::TextFileReader reader;
  ASSERT_EQ(reader.open(open.folder, "cache").outcome, platform::FileOutcome::kDone);
  std::vector<std::string> expected = {"first;1\n"};
  std::FILE* more = std::fopen(dir.file("cache").c_str(), "ab");
  ASSERT_NE(more, nullptr);
  for (int row = 0; row < 2000; ++row) {
    expected.push_back("row;" + std::to_string(row) + "\n");
    std::fputs(expected.back().c_str(), more);
  }
  std::fclose(more);
  char line[64];
  std::vector<std::string> lines;
  while (reader.readLine(line, sizeof line)) lines.push_back(line);
  EXPECT_TRUE(reader.atEnd());
  EXPECT_TRUE(lines == expected);
}

TEST(TextFileTest, WriteFailsWhereTheFileCannotBeCreated) {
  TempFolder dir;
  OpenCacheFolder open(dir.path());
  platform::FileResult written = platform::writeNewTextFile(open.folder, "no_such_folder" KV_PATH_SEPARATOR "x", "x");
  EXPECT_EQ(written.outcome, platform::FileOutcome::kFailed);
  EXPECT_STRNE(written.description, "");
}

}  // namespace
