// SPDX-License-Identifier: Apache-2.0
// The cache file reader: without an agent, where the library refuses every
// row and every response (no connection), which shows the results and the
// records; and against a test agent, where the file goes out as the
// streamed response that the run ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "collector/cache_reader.h"
#include "cpci/library_fixture.h"
#include "support/cache_text_rows.h"
#include "support/open_cache_folder.h"
#include "support/temp_folder.h"
#include "support/trace_capture.h"
#include "support/wine.h"

using namespace cpci;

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
int readIn(const Kind& kind, const std::string& path, bool status_one, const platform::Deadline& deadline,
           kv_client::CacheReading* reading) {
  platform::CacheFolder folder;
  folder.open(std::filesystem::u8path(path).parent_path().u8string().c_str());
  return kv_client::setValsFromCache("7", folder, path.c_str(), kind.widths, kind.columns, kind.group_kind,
                                     status_one, deadline, reading);
}

// The same without an agent: a response begun is abandoned at once.
int read(const Kind& kind, const std::string& path, bool status_one, bool* cache_seen) {
  kv_client::CacheReading reading;
  int result = readIn(kind, path, status_one, platform::Deadline(), &reading);
  *cache_seen = reading.cache_seen;
  if (reading.response != nullptr) cp_AbandonDataResponse(reading.response, result);
  return result;
}

// Without a connection the library refuses the response: the kind's code
// and record, once, whatever the file holds, and nothing is read.
TEST(CacheReaderTest, ARefusedResponseGivesTheKindsCode) {
  for (const Kind& kind : kKinds) {
    TempFolder folder;
    folder.write("cache.log", "a;b\n\nno separator\nc;d\r\n");
    TraceCapture capture;
    bool cache_seen = false;
    EXPECT_EQ(read(kind, folder.file("cache.log"), false, &cache_seen), kind.refusedCode);
    EXPECT_TRUE(cache_seen);
    EXPECT_EQ(capture.count(kind.refusedRecord), 1) << kind.group_kind;
    EXPECT_TRUE(capture.has("Parsing cache " + folder.file("cache.log"), "kv_client::setValsFromCache"));
    EXPECT_FALSE(capture.has("Cache file was read successfully"));
  }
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
  EXPECT_EQ(read(Kind{2, 1, kEpochWidths, 0, ""}, folder.file("cache.log"), false, &cache_seen), 5);
  EXPECT_EQ(read(Kind{2, 13, kEpochWidths, 0, ""}, folder.file("cache.log"), false, &cache_seen), 5);
  // A file that does not lie in the folder is not opened there.
  kv_client::CacheReading reading;
  EXPECT_EQ(kv_client::setValsFromCache("7", open.folder, folder.file("cache.log").c_str(), kEpochWidths, 9, 2,
                                        false, platform::Deadline(), &reading),
            5);
  EXPECT_FALSE(cache_seen);
  EXPECT_FALSE(reading.cache_seen);
}

// With an agent: the file goes out as the streamed response, which the
// collection run ends (or abandons with the result) after the reading.
class CacheStreamTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    startServing();
  }
  // The collector's other tests start without a port.
  void TearDown() override {
    LibraryTest::TearDown();
    cpci::port = -1;
  }

  static const char* groupOf(const Kind& kind) {
    return kind.group_kind == kv_client::kKindEpochAll ? "Epoch_All"
           : kind.group_kind == kv_client::kKindEpoch  ? "Epoch"
                                                      : "Packet_References";
  }

  // Reads `path` for the request "7" of the kind's group and answers as the
  // run does; the line the agent gets.
  std::string answer(const Kind& kind, const std::string& path, int* result, kv_client::CacheReading* reading,
                     const platform::Deadline& deadline = platform::Deadline()) {
    EXPECT_EQ(cpci::openRequestId("7", group(groupOf(kind))), cpci::OpenedId::kOpened);
    std::string line;
    std::thread reader([&] { agent.readLine(&line, 30000); });
    *result = readIn(kind, path, false, deadline, reading);
    if (reading->response == nullptr) {
      *result == 0 ? cp_SendData("7") : cp_SendError(*result, "7");
    } else if (*result == 0) {
      EXPECT_EQ(cp_EndDataResponse(reading->response), 0);
    } else {
      cp_AbandonDataResponse(reading->response, *result);
    }
    reader.join();
    return line;
  }

  // The response of the buffered calls for the rows of `text`.
  std::string buffered(const Kind& kind, const std::string& text) {
    EXPECT_EQ(cpci::openRequestId("7", group(groupOf(kind))), cpci::OpenedId::kOpened);
    std::string line;
    std::thread reader([&] { agent.readLine(&line, 30000); });
    std::vector<int> widths(kind.widths, kind.widths + kind.columns);
    std::vector<const char*> trailing;
    if (kind.group_kind == kv_client::kKindPacketReferences) trailing.push_back("1");
    EXPECT_EQ(setBufferedRows(cacheTextRows(text, widths), trailing, "7"), 0);
    EXPECT_EQ(cp_SendData("7"), 0);
    reader.join();
    return line;
  }
};

// A file of several blocks, every line case among its lines.
TEST_F(CacheStreamTest, TheFileGoesOutAsTheBufferedRowsWould) {
  std::string text;
  while (text.size() < 3u << 20) text += cacheTextEdgeCases() + "\n";
  TempFolder folder;
  folder.write("cache.log", text);
  for (const Kind& kind : kKinds) {
    int result = -1;
    kv_client::CacheReading reading;
    std::string streamed = answer(kind, folder.file("cache.log"), &result, &reading);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(reading.cache_seen);
    std::string expected = buffered(kind, text);
    ASSERT_EQ(streamed.size(), expected.size()) << kind.group_kind;
    EXPECT_TRUE(streamed == expected) << kind.group_kind;
  }
}

TEST_F(CacheStreamTest, EachLineIsTracedAsItIsRead) {
  TempFolder folder;
  std::string line = std::string(4094, 'x') + ";tail\n";  // 4095 characters hold the ';' as the last
  // The last line, without a line feed, is cut when the text ends.
  folder.write("cache.log", line + std::string("a\0b;c\n", 6) + "no separator");
  TraceCapture capture(TRC_DETAIL);
  int result = -1;
  kv_client::CacheReading reading;
  answer(kKinds[1], folder.file("cache.log"), &result, &reading);
  EXPECT_EQ(result, 0);
  std::vector<std::string> lines;
  for (const TraceRecord& record : capture.records) {
    if (record.function == "kv_client::setValsFromCache" && record.text.rfind("Parsing line ", 0) == 0) {
      lines.push_back(record.text.substr(13));
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{line.substr(0, 4095), "tail\n", "a", "no separator"}));
  EXPECT_TRUE(capture.has("Cache file was read successfully", "kv_client::setValsFromCache"));
}

TEST_F(CacheStreamTest, AFileWithoutRowsGivesAResponseWithout) {
  TempFolder folder;
  folder.write("cache.log", "\nnothing here\n");
  int result = -1;
  kv_client::CacheReading reading;
  EXPECT_EQ(answer(kKinds[1], folder.file("cache.log"), &result, &reading),
            "<dataResponse id=\"7\"><attrGroup name=\"Epoch\"></attrGroup></dataResponse>");
  EXPECT_EQ(result, 0);
}

TEST_F(CacheStreamTest, AReadErrorGivesTheKindsCode) {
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
    int result = -1;
    kv_client::CacheReading reading;
    std::string line = answer(kind, mem, &result, &reading);
    EXPECT_EQ(result, kind.refusedCode);
    EXPECT_TRUE(reading.cache_seen);
    EXPECT_EQ(line, std::string("<dataResponse id=\"7\"><attrGroup name=\"") + groupOf(kind) + "\"><error rc=\"" +
                        std::to_string(kind.refusedCode) + "\"/></attrGroup></dataResponse>");
    EXPECT_TRUE(capture.has("I/O error while feof(" + mem + ")"));
    EXPECT_FALSE(capture.has("Cache file was read successfully"));
  }
#ifdef _WIN32
  CloseHandle(holder);
#endif
}

// A file whose bytes are not those it had when it opened never goes out as
// a whole answer: /proc/self/stat tells a size of 0 and reads its text.
TEST_F(CacheStreamTest, AFileThatChangedWhileItWasReadGivesTheKindsCode) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file whose size its reading contradicts; the change itself is tested in "
                  "text_file_test";
#else
  for (const Kind& kind : kKinds) {
    TraceCapture capture;
    int result = -1;
    kv_client::CacheReading reading;
    std::string line = answer(kind, "/proc/self/stat", &result, &reading);
    EXPECT_EQ(result, kind.refusedCode);
    EXPECT_NE(line.find("<error rc=\"" + std::to_string(kind.refusedCode) + "\"/>"), std::string::npos) << line;
    EXPECT_TRUE(capture.has("Cache /proc/self/stat changed while it was read", "kv_client::setValsFromCache"));
  }
#endif
}

TEST_F(CacheStreamTest, ReadingStopsOnceTheDeadlineHasPassed) {
  TempFolder folder;
  folder.write("cache.log", "a;b\n");
  for (const Kind& kind : kKinds) {
    int result = -1;
    kv_client::CacheReading reading;
    std::string line = answer(kind, folder.file("cache.log"), &result, &reading, platform::Deadline::after(0));
    EXPECT_EQ(result, 5);
    EXPECT_TRUE(reading.past_deadline);
    EXPECT_TRUE(reading.cache_seen);
    EXPECT_NE(line.find("<error rc=\"5\"/>"), std::string::npos) << line;
  }
}

}  // namespace
