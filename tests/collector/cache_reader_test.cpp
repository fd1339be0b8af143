// SPDX-License-Identifier: Apache-2.0
// The cache file reader without an agent: the library refuses every row
// (no connection), which shows what was handed over and the results.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <string>

#include "collector/cache_reader.h"
#include "support/open_cache_folder.h"
#include "support/temp_folder.h"
#include "support/trace_capture.h"
#include "support/wine.h"

namespace {

const int kEpochWidths[] = {256, 256, 12, 5, 5, 5, 50, 50, 50};
const int kTwelveWidths[] = {1023, 1023, 5, 32, 256, 12, 64, 50, 50, 50, 1023, 256};

struct Kind {
  int group_kind;
  int columns;
  const int* widths;
  int refusedCode;
  const char* refusedRecord;
};

const Kind kKinds[] = {
    {kv_client::kKindEpochAll, 12, kTwelveWidths, 2, "Error setting attribute Epoch_All values"},
    {kv_client::kKindEpoch, 9, kEpochWidths, 3, "Error setting Epoch attribute values"},
    {kv_client::kKindPacketReferences, 12, kTwelveWidths, 4, "Error setting Pkt_Refs attribute values"},
};

// Reads the file `path` in its folder, opened as the cache folder.
int read(const Kind& kind, const std::string& path, bool status_one, bool* cache_seen) {
  platform::CacheFolder folder;
  folder.open(std::filesystem::u8path(path).parent_path().u8string().c_str());
  return kv_client::setValsFromCache("7", folder, path.c_str(), kind.widths, kind.columns, kind.group_kind,
                                     status_one, cache_seen);
}

TEST(CacheReaderTest, EveryRowIsHandedOverAndARefusedLastRowGivesTheKindsCode) {
  for (const Kind& kind : kKinds) {
    TempFolder folder;
    folder.write("cache.log", "a;b\n\nno separator\nc;d\r\n");
    TraceCapture capture;
    bool cache_seen = false;
    EXPECT_EQ(read(kind, folder.file("cache.log"), false, &cache_seen), kind.refusedCode);
    EXPECT_TRUE(cache_seen);
    EXPECT_EQ(capture.count(kind.refusedRecord), 2) << kind.group_kind;
    EXPECT_EQ(capture.count("Parsing line no separator\n"), 1);
    EXPECT_TRUE(capture.has("Parsing cache " + folder.file("cache.log"), "kv_client::setValsFromCache"));
    EXPECT_TRUE(capture.has("Cache file was read successfully"));
  }
}

TEST(CacheReaderTest, AFileWithoutRowsGivesZero) {
  TempFolder folder;
  folder.write("cache.log", "\nnothing here\n");
  TraceCapture capture;
  bool cache_seen = false;
  EXPECT_EQ(read(kKinds[1], folder.file("cache.log"), false, &cache_seen), 0);
  EXPECT_TRUE(cache_seen);
  EXPECT_EQ(capture.count("Error setting Epoch attribute values"), 0);
}

TEST(CacheReaderTest, LinesLongerThan4095CharactersAreReadInPieces) {
  TempFolder folder;
  std::string line = std::string(4094, 'x') + ";tail\n";  // 4095 characters hold the ';' as the last
  folder.write("cache.log", line);
  TraceCapture capture(TRC_DETAIL);
  bool cache_seen = false;
  read(kKinds[1], folder.file("cache.log"), false, &cache_seen);
  EXPECT_EQ(capture.count("Parsing line " + line.substr(0, 4095)), 1);
  EXPECT_EQ(capture.count("Parsing line tail\n"), 1);
}

TEST(CacheReaderTest, MissingFile) {
  TempFolder folder;
  std::string missing = folder.file("missing.log");
  for (const Kind& kind : kKinds) {
    TraceCapture capture;
    bool cache_seen = false;
    int result = read(kind, missing, false, &cache_seen);
    EXPECT_FALSE(cache_seen);
    if (kind.group_kind == kv_client::kKindPacketReferences) {
      // The fixed row of 12 empty values and "2" is handed over (and refused here).
      EXPECT_EQ(result, 4);
      EXPECT_TRUE(capture.has("Cache " + missing + " not found"));
      EXPECT_TRUE(capture.has("Error setting Pkt_Refs attribute values"));
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(capture.count("Cache " + missing + " not found"), 1);
      EXPECT_EQ(capture.count(kind.refusedRecord), 0);
    }
  }
  // For Packet_References both records are detail records.
  TraceCapture errors_only(TRC_ERROR);
  bool cache_seen = false;
  read(kKinds[2], missing, false, &cache_seen);
  EXPECT_EQ(errors_only.count("Cache " + missing + " not found"), 0);
}

TEST(CacheReaderTest, StatusOneHandsOverTheFixedRowWithoutOpeningTheFile) {
  TempFolder folder;
  folder.write("cache.log", "a;b\n");
  TraceCapture capture;
  bool cache_seen = false;
  EXPECT_EQ(read(kKinds[0], folder.file("cache.log"), true, &cache_seen), 2);
  EXPECT_FALSE(cache_seen);
  EXPECT_EQ(capture.count("Error setting attribute Epoch_All values"), 1);
  EXPECT_FALSE(capture.has("Parsing cache " + folder.file("cache.log")));

  EXPECT_EQ(read(kKinds[1], folder.file("cache.log"), true, &cache_seen), 5);
  EXPECT_EQ(read(kKinds[2], folder.file("cache.log"), true, &cache_seen), 5);
  EXPECT_FALSE(cache_seen);
}

TEST(CacheReaderTest, AReadErrorGivesTheKindsCode) {
#ifdef _WIN32
  // A regular file whose bytes another handle holds locked: reading fails.
  if (runningUnderWine()) GTEST_SKIP() << "Wine lets a locked range be read, and has no file whose reading fails";
  TempFolder folder;
  folder.write("cache.log", "a;b\n");
  const std::string mem = folder.file("cache.log");
  HANDLE holder = CreateFileA(mem.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(LockFile(holder, 0, 0, 100, 0));
#else
  // /proc/self/mem is a regular file whose first read fails (nothing is
  // mapped at address 0).
  const std::string mem = "/proc/self/mem";
#endif
  for (const Kind& kind : kKinds) {
    TraceCapture capture;
    bool cache_seen = false;
    EXPECT_EQ(read(kind, mem, false, &cache_seen), kind.refusedCode);
    EXPECT_TRUE(cache_seen);
    EXPECT_TRUE(capture.has("I/O error while feof(" + mem + ")"));
    EXPECT_FALSE(capture.has("Cache file was read successfully"));
  }
#ifdef _WIN32
  CloseHandle(holder);
#endif
}

// What stands at the name is no regular file, or does not open: not read,
// not missing (no fixed row), the kind's code and a record that says why.
TEST(CacheReaderTest, ACacheFileThatIsNotReadGivesTheKindsCode) {
  struct Case {
    const char* relative;
    void (*make)(const TempFolder& folder);
    const char* recordBefore;  // the record: these words, the path, then recordAfter
    const char* recordAfter;
  };
  // Windows has no FIFO; its links are tested in text_file_windows_test;
  // a path through a file is a missing path there.
  const Case cases[] = {
      {"cache.log", [](const TempFolder& folder) { folder.write("cache.log/inside", ""); },
       "Cache ", " is a folder, not a regular file"},
#ifndef _WIN32
      {"cache.log", [](const TempFolder& folder) { mkfifo(folder.file("cache.log").c_str(), 0600); },
       "Cache ", " is a FIFO, not a regular file"},
      {"cache.log",
       [](const TempFolder& folder) {
         folder.write("rows", "a;b\n");
         symlink(folder.file("rows").c_str(), folder.file("cache.log").c_str());
       },
       "Cache ", " is a symbolic link, not a regular file"},
      {"file/cache.log", [](const TempFolder& folder) { folder.write("file", ""); }, "Could not open cache ",
       ": Not a directory"},
#endif
  };
  for (const Case& c : cases) {
    for (const Kind& kind : kKinds) {
      TempFolder folder;
      c.make(folder);
      std::string path = folder.file(c.relative);
      TraceCapture capture;
      bool cache_seen = false;
      EXPECT_EQ(read(kind, path, false, &cache_seen), kind.refusedCode) << path;
      EXPECT_FALSE(cache_seen);
      std::string record = c.recordBefore + path + c.recordAfter;
      EXPECT_TRUE(capture.has(record, "kv_client::setValsFromCache")) << record;
      EXPECT_FALSE(capture.has("Cache " + path + " not found"));
      EXPECT_EQ(capture.count(kind.refusedRecord), 0);
    }
  }
}

TEST(CacheReaderTest, UnusableArgumentsGiveFive) {
  TempFolder folder;
  folder.write("cache.log", "a;b\n");
  TempFolder elsewhere;
  OpenCacheFolder open(elsewhere.path());
  bool cache_seen = false;
  EXPECT_EQ(read(Kind{4, 9, kEpochWidths, 0, ""}, folder.file("cache.log"), false, &cache_seen), 5);
  EXPECT_EQ(read(Kind{2, 13, kEpochWidths, 0, ""}, folder.file("cache.log"), false, &cache_seen), 5);
  // A file that does not lie in the folder is not opened there.
  EXPECT_EQ(kv_client::setValsFromCache("7", open.folder, folder.file("cache.log").c_str(), kEpochWidths, 9, 2,
                                        false, &cache_seen),
            5);
  EXPECT_FALSE(cache_seen);
}

}  // namespace
