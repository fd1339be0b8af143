#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <string>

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
  // /dev/full accepts the open and fails the write or the flush at close.
  EXPECT_FALSE(platform::writeTextFile("/dev/full", "some text"));
}

}  // namespace
