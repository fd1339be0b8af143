// SPDX-License-Identifier: Apache-2.0
// A test's folder opened as a cache folder, for the tests of the operations
// on cache files, which name every file in an open folder.
#ifndef KV_TESTS_SUPPORT_OPEN_CACHE_FOLDER_H
#define KV_TESTS_SUPPORT_OPEN_CACHE_FOLDER_H

#include <gtest/gtest.h>

#include <string>

#include "platform/cache_folder.h"

class OpenCacheFolder {
 public:
  // Opens `path`, which must open (a test's own folder does).
  explicit OpenCacheFolder(const std::string& path) {
    EXPECT_EQ(folder.open(path.c_str()).outcome, cpci::platform::FileOutcome::kDone) << path;
  }

  cpci::platform::CacheFolder folder;
};

#endif  // KV_TESTS_SUPPORT_OPEN_CACHE_FOLDER_H
