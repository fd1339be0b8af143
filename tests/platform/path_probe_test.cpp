// SPDX-License-Identifier: Apache-2.0
// Looking at paths the same way on every system: what a path is, the trial
// file of a folder, and whether a file could be appended to. The words of a
// failure are the system's own; the part before them is the probe's, and
// the same everywhere.
#include "platform/path_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/path_separator.h"
#include "support/temp_folder.h"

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

// An existing file is opened for appending and left as it was; a missing
// one is created and removed again. Where it cannot be created, the reason
// says so before the system's words, whatever is missing on the way.
TEST(PathProbeTest, AppendingIsTriedWithoutLeavingATrace) {
  TempFolder dir;
  dir.write("log", "kept");
  dir.write("folder/inside", "x");
  char reason[platform::kReasonSize] = "stale";
  EXPECT_TRUE(platform::mayAppend(dir.file("log").c_str(), reason)) << reason;
  EXPECT_STREQ(reason, "");
  EXPECT_EQ(dir.read("log"), "kept");
  EXPECT_TRUE(platform::mayAppend(dir.file("new").c_str(), reason)) << reason;
  EXPECT_FALSE(dir.exists("new"));

  EXPECT_FALSE(platform::mayAppend(dir.file("no folder/log").c_str(), reason));
  EXPECT_TRUE(startsWith(reason, "cannot create it: ")) << reason;
  EXPECT_FALSE(platform::mayAppend(dir.file("folder").c_str(), reason));
  EXPECT_STRNE(reason, "");
}

}  // namespace
