// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary cache file contents to the collector's cache file reader,
// with the columns and widths of the group that the first byte picks and a
// real library state behind it: each input is one data request, opened by
// the test agent on a loopback connection, streamed into its response by
// kv_client::setValsFromCache and ended with cp_EndDataResponse.
//
// Checks, besides the sanitizers: the streamed response is byte for byte the
// response that the buffered calls send for the rows of the same text split
// the plain way (support/cache_text_rows), and it holds one row per line
// that has a ";", each with the group's value count, every value escaped.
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
#include <vector>

#include "collector/attribute_groups.h"
#include "collector/cache_reader.h"
#include "collector/group_settings.h"
#include "collector_connection.h"
#include "cpci/cpci.h"
#include "support/cache_text_rows.h"

using namespace cpci;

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

// The response that the buffered calls send for `rows`, to request "b".
std::string bufferedResponse(const std::vector<std::vector<std::string>>& rows, const char* name,
                             bool constantOne) {
  require(agent->sendLine(std::string("<dataRequest id=\"b\"><attrGroup name=\"") + name + "\"/></dataRequest>"),
          "request sent");
  CPRequest* request = nullptr;
  require(cp_WaitForRequest(&request) == 0 && request->type == CP_COLLECTDATA, "data request");
  std::vector<const char*> trailing;
  if (constantOne) trailing.push_back("1");
  require(setBufferedRows(rows, trailing, request->id) == 0, "rows set");
  reader->request();
  int sent = cp_SendData(request->id);
  std::string response;
  require(reader->take(&response) && sent == 0, "buffered response sent");
  cp_FreeRequest(request);
  return response;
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
  bool constantOne = settings.group_kind == kv_client::kKindPacketReferences;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::vector<std::string>> rows =
      cacheTextRows(text, std::vector<int>(settings.widths, settings.widths + settings.columns));
  require(writeCacheFile(data + 1, size - 1), "cache file written");

  require(agent->sendLine(std::string("<dataRequest id=\"r\"><attrGroup name=\"") + name + "\"/></dataRequest>"),
          "request sent");
  CPRequest* request = nullptr;
  require(cp_WaitForRequest(&request) == 0 && request->type == CP_COLLECTDATA, "data request");
  kv_client::CacheReading reading;
  reader->request();
  int result = kv_client::setValsFromCache(request->id, *openFolder, cacheFile.c_str(), settings.widths,
                                           settings.columns, settings.group_kind, false, platform::Deadline(),
                                           &reading);
  require(result == 0 && reading.cache_seen && reading.response != nullptr, "the file streamed");
  int sent = cp_EndDataResponse(reading.response);
  std::string response;
  require(reader->take(&response) && sent == 0, "data response sent");
  int values = settings.columns + (constantOne ? 1 : 0);
  checkResponse(response, request->id, name, static_cast<int>(rows.size()), values);
  cp_FreeRequest(request);

  std::string buffered = bufferedResponse(rows, name, constantOne);
  buffered.replace(0, std::strlen("<dataResponse id=\"b"), "<dataResponse id=\"r");
  require(response == buffered, "streamed as buffered");
  return 0;
}
