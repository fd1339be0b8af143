// SPDX-License-Identifier: Apache-2.0
// Looking at paths the same way on every system: what a path is and the
// trial file of a folder. The words of a failure are the system's own; the
// part before them is the probe's, and the same everywhere.
#include "platform/path_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/path_separator.h"
#include "support/temp_folder.h"

using namespace cpci;

namespace {

bool startsWith(const char* text, const std::string& start) { return std::string(text).rfind(start, 0) == 0; }

TEST(PathProbeTest, WhatAPathIs) {
  TempFolder dir;
  dir.write("file", "x");
  dir.write("folder/inside", "x");
  struct Case {
    std::string path;
    platform::PathKind kind;
  } cases[] = {
      {dir.file("file"), platform::PathKind::kRegularFile},
      {dir.file("file") + KV_PATH_SEPARATOR, platform::PathKind::kRegularFile},
      {dir.file("folder"), platform::PathKind::kFolder},
      {dir.file("folder") + KV_PATH_SEPARATOR, platform::PathKind::kFolder},
      {dir.file("nothing"), platform::PathKind::kMissing},
      {dir.file("no folder/nothing"), platform::PathKind::kMissing},
      {dir.file("file/nothing"), platform::PathKind::kMissing},
  };
  for (const Case& c : cases) {
    char reason[platform::kReasonSize] = "stale";
    EXPECT_EQ(platform::probePath(c.path.c_str(), reason), c.kind) << c.path;
    EXPECT_STREQ(reason, "") << c.path;
  }
}

TEST(PathProbeTest, TheTrialFileIsCreatedNewAndDeletedAgain) {
  TempFolder dir;
  char reason[platform::kReasonSize];
  EXPECT_TRUE(platform::tryCreateAndDelete(dir.path().c_str(), "trial", reason)) << reason;
  EXPECT_FALSE(dir.exists("trial"));
  // A folder path that ends with a separator takes none more.
  EXPECT_TRUE(platform::tryCreateAndDelete((dir.path() + KV_PATH_SEPARATOR).c_str(), "trial", reason)) << reason;

  dir.write("trial", "kept");
  EXPECT_FALSE(platform::tryCreateAndDelete(dir.path().c_str(), "trial", reason));
  EXPECT_TRUE(startsWith(reason, "cannot create a file in it: ")) << reason;
  EXPECT_EQ(dir.read("trial"), "kept");

  EXPECT_FALSE(platform::tryCreateAndDelete(dir.file("no folder").c_str(), "trial", reason));
  EXPECT_TRUE(startsWith(reason, "cannot create a file in it: ")) << reason;
}

}  // namespace
