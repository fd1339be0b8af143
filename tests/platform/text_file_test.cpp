#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

TEST(TextFileTest, ReadsLinesUpToTheBufferSizeAndReportsTheEnd) {
  TempFolder dir;
  dir.write("cache", "a;b\r\n" + std::string(10, 'x') + "\nlast");
  std::string path = dir.file("cache");
  platform::TextFileReader reader;
  ASSERT_TRUE(reader.open(path.c_str()));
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
  platform::TextFileReader reader;
  ASSERT_TRUE(reader.open(dir.file("cache").c_str()));
  char line[4096];
  std::vector<std::string> lines;
  while (reader.readLine(line, sizeof line)) lines.push_back(line);
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(lines.size(), expected.size());
  EXPECT_TRUE(lines == expected);
}

TEST(TextFileTest, MissingFileDoesNotOpen) {
  TempFolder dir;
  platform::TextFileReader reader;
  EXPECT_FALSE(reader.open(dir.file("missing").c_str()));
  EXPECT_FALSE(platform::fileExists(dir.file("missing").c_str()));
}

TEST(TextFileTest, WriteReplacesExistAndRemove) {
  TempFolder dir;
  dir.write("input", "old content that is longer");
  std::string path = dir.file("input");
  ASSERT_TRUE(platform::writeTextFile(path.c_str(), "new"));
  platform::TextFileReader reader;
  ASSERT_TRUE(reader.open(path.c_str()));
  char line[64];
  ASSERT_TRUE(reader.readLine(line, sizeof line));
  EXPECT_STREQ(line, "new");
  reader.close();
  EXPECT_TRUE(platform::fileExists(path.c_str()));
  EXPECT_TRUE(platform::removeFile(path.c_str()));
  EXPECT_FALSE(platform::fileExists(path.c_str()));
  EXPECT_FALSE(platform::removeFile(path.c_str()));
}

TEST(TextFileTest, WriteFailsWhereTheFileCannotBeCreated) {
  TempFolder dir;
  EXPECT_FALSE(platform::writeTextFile(dir.file("no/such/folder/x").c_str(), "x"));
}

TEST(TextFileTest, WriteFailureOnAFullDeviceIsReported) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device whose writes always fail, as /dev/full";
#endif
  // /dev/full accepts the open and fails the write or the flush at close.
  EXPECT_FALSE(platform::writeTextFile("/dev/full", "some text"));
}

}  // namespace
