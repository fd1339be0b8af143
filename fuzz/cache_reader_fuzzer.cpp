// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary cache file contents to the collector's cache file reader,
// with the columns and widths of the group that the first byte picks and a
// real library state behind it: each input is one data request, opened by
// the test agent on a loopback connection, read into rows by
// kv_client::setValsFromCache and answered with cp_SendData.
//
// Checks, besides the sanitizers: each line as the reader reads it (up to a
// line feed, at most 4095 characters) splits as the line format says, and
// the data response holds one row per line that has a ";", each with the
// group's value count, every value escaped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "collector/attribute_groups.h"
#include "collector/cache_reader.h"
#include "collector/group_settings.h"
#include "collector_connection.h"
#include "cpci/cpci.h"

namespace {

TestAgent* agent = nullptr;
std::string cacheFolder;
std::string cacheFile;
platform::CacheFolder* openFolder = nullptr;  // the cache folder, as the reader names files in it

void removeCacheFolder() {
  unlink(cacheFile.c_str());
  rmdir(cacheFolder.c_str());
}

// The agent's reading side, on a thread of its own for the whole run: a
// response may outgrow the socket buffers, so the agent reads it while the
// library writes it. (A thread per input would cost more than the input.)
class ResponseReader {
 public:
  ResponseReader() : thread_([this] { serve(); }) {}

  // Has the agent read the next line.
  void request() {
    std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = true;
    changed_.notify_all();
  }
  // Waits for that line; false when none came.
  bool take(std::string* line) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !wanted_; });
    line->swap(line_);
    return received_;
  }

 private:
  void serve() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return wanted_; });
      lock.unlock();
      std::string line;
      bool received = agent->readLine(&line, 30000);
      lock.lock();
      line_.swap(line);
      received_ = received;
      wanted_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool wanted_ = false;
  bool received_ = false;
  std::string line_;
  std::thread thread_;
};

ResponseReader* reader = nullptr;

// The fields that a line must split into, found the plain way: segments
// between the first columns - 1 separators, the rest in the last field
// without CR and LF, each cut to its width.
void checkSplit(const std::string& text, const kv_client::GroupSettings& settings) {
  int columns = settings.columns;
  std::string line = text;
  kv_client::CacheFields fields;
  int separators = kv_client::splitCacheLine(line.data(), settings.widths, columns, &fields);
  int available = static_cast<int>(std::count(text.begin(), text.end(), ';'));
  require(separators == std::min(available, columns - 1), "separators used");
  if (separators == 0) return;
  size_t start = 0;
  for (int column = 0; column < columns - 1; ++column) {
    std::string expected;
    if (column < separators) {
      size_t end = text.find(';', start);
      expected = text.substr(start, std::min<size_t>(end - start, settings.widths[column]));
      start = end + 1;
    }
    require(expected == fields.field[column], "leading field");
  }
  std::string last;
  for (size_t i = start; i < text.size() && last.size() < static_cast<size_t>(settings.widths[columns - 1]); ++i) {
    if (text[i] != '\r' && text[i] != '\n') last += text[i];
  }
  require(last == fields.field[columns - 1], "last field");
}

// Checks every line the reader will read and counts those that make a row.
// A line is what fgets reads: up to and including a line feed, at most
// 4095 bytes; as text it ends at its first NUL byte.
int checkLines(const uint8_t* data, size_t size, const kv_client::GroupSettings& settings) {
  int rows = 0;
  size_t at = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && end - at < kv_client::kCacheLineSize - 1 && data[end++] != '\n') {
    }
    std::string text(reinterpret_cast<const char*>(data + at), end - at);
    text.resize(std::strlen(text.c_str()));
    if (text.find(';') != std::string::npos) ++rows;
    checkSplit(text, settings);
    at = end;
  }
  return rows;
}

size_t occurrences(const std::string& text, const char* piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// One row per line with a ";", `values` values a row, and nothing in a value
// that could end it: every "<" and double quote is the message's own.
void checkResponse(const std::string& response, const char* id, const char* group, int rows, int values) {
  std::string head = std::string("<dataResponse id=\"") + id + "\"><attrGroup name=\"" + group + "\">";
  require(response.compare(0, head.size(), head) == 0, "response header");
  const std::string tail = "</attrGroup></dataResponse>";
  require(response.size() >= head.size() + tail.size() &&
              response.compare(response.size() - tail.size(), tail.size(), tail) == 0,
          "response end");
  require(occurrences(response, "<in><al>") == static_cast<size_t>(rows), "row count");
  require(occurrences(response, "<a v=\"") == static_cast<size_t>(rows) * values, "value count");
  size_t angles = std::count(response.begin(), response.end(), '<');
  size_t quotes = std::count(response.begin(), response.end(), '"');
  require(angles == 4 + static_cast<size_t>(rows) * (4 + values), "escaped angle brackets");
  require(quotes == 4 + 2 * static_cast<size_t>(rows) * values, "escaped quotes");
}

bool writeCacheFile(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(cacheFile.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceTrace();
  // A folder in memory where there is one: rewriting a file on a disk file
  // system can cost more than the input.
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/kv_cache_fuzz_XXXXXX";
  require(mkdtemp(pattern.data()) != nullptr, "temporary folder");
  cacheFolder = pattern;
  cacheFile = cacheFolder + "/cache.log";
  std::atexit(removeCacheFolder);
  openFolder = new platform::CacheFolder();
  require(openFolder->open(cacheFolder.c_str()).outcome == platform::FileOutcome::kDone, "cache folder open");
  agent = new TestAgent();
  require(agent->listening() && connectAsCollector(*agent), "connection to the test agent");
  reader = new ResponseReader();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int group = data[0] % kv_client::kGroupCount;
  const kv_client::GroupSettings& settings = kv_client::kGroupSettings[group];
  const char* name = kv_client::kAttributeGroups[group].name;
  int rows = checkLines(data + 1, size - 1, settings);
  require(writeCacheFile(data + 1, size - 1), "cache file written");

  require(agent->sendLine(std::string("<dataRequest id=\"r\"><attrGroup name=\"") + name + "\"/></dataRequest>"),
          "request sent");
  CPRequest* request = nullptr;
  require(cp_WaitForRequest(&request) == 0 && request->type == CP_COLLECTDATA, "data request");
  bool cacheSeen = false;
  int result = kv_client::setValsFromCache(request->id, *openFolder, cacheFile.c_str(), settings.widths,
                                           settings.columns, settings.group_kind, false, &cacheSeen);
  require(result == 0 && cacheSeen, "every row accepted");

  reader->request();
  int sent = cp_SendData(request->id);
  std::string response;
  require(reader->take(&response) && sent == 0, "data response sent");
  int values = settings.columns + (settings.group_kind == kv_client::kKindPacketReferences ? 1 : 0);
  checkResponse(response, request->id, name, rows, values);
  cp_FreeRequest(request);
  return 0;
}
