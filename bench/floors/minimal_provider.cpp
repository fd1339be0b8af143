// SPDX-License-Identifier: Apache-2.0
// The floor under the latency and CPU time of one data request: the least a
// provider of this design can do to answer it over the real connection.
// Connects to the agent on CP_PORT, registers the three groups, then for
// each line: a start request leaves its FAMUUID and REPUUID values, a data
// request has its id found, get_one_epoch started with posix_spawn (argv =
// path, id, FAMUUID, REPUUID, as the collector passes them) and waited for,
// its cache file read whole and deleted, and the file's lines sent as the
// rows of one response line. No XML parsing, no splitting of fields, no
// escaping, no trace, no allocation per request. Ends at a shutdown request
// or when the agent closes.
//
// The script is $TOLVAR_HOME/pelmar6/get_one_epoch; the cache folder is
// KV_BENCH_CACHE_HOME, as for the stand-in script.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "loopback_client.h"

extern char** environ;

namespace {

constexpr size_t kLineBytes = 8192;
constexpr size_t kCacheBytes = 64 * 1024;
constexpr size_t kResponseBytes = 2 * kCacheBytes;
constexpr size_t kValueBytes = 256;

char script[1024];
const char* cacheHome = nullptr;
char famuuid[kValueBytes] = "0";
char repuuid[kValueBytes] = "unknown";

// Copies the text between `opening` and the next '"' in `line` into `out`;
// false when `opening` is not there.
bool quotedAfter(const char* line, const char* opening, char* out, size_t capacity) {
  const char* start = std::strstr(line, opening);
  if (start == nullptr) return false;
  start += std::strlen(opening);
  const char* end = std::strchr(start, '"');
  if (end == nullptr || static_cast<size_t>(end - start) >= capacity) return false;
  std::memcpy(out, start, static_cast<size_t>(end - start));
  out[end - start] = '\0';
  return true;
}

void keepStartValues(const char* line) {
  quotedAfter(line, "name=\"FAMUUID\" value=\"", famuuid, sizeof famuuid);
  quotedAfter(line, "name=\"REPUUID\" value=\"", repuuid, sizeof repuuid);
}

// Appends `count` bytes at `*end`, within `limit`.
bool put(char** end, const char* limit, const char* data, size_t count) {
  if (count > static_cast<size_t>(limit - *end)) return false;
  std::memcpy(*end, data, count);
  *end += count;
  return true;
}

bool putText(char** end, const char* limit, const char* text) { return put(end, limit, text, std::strlen(text)); }

// Runs the script for `id`, reads and deletes its cache file and sends the
// response; false when the agent is gone.
bool answer(int handle, const char* id) {
  static char cache[kCacheBytes];
  static char response[kResponseBytes];
  char* const arguments[] = {script, const_cast<char*>(id), famuuid, repuuid, nullptr};
  pid_t pid = 0;
  int status = -1;
  size_t cacheLength = 0;
  if (posix_spawn(&pid, script, nullptr, nullptr, arguments, environ) == 0 && waitpid(pid, &status, 0) == pid) {
    char path[1024];
    std::snprintf(path, sizeof path, "%sepochdp%s.log", cacheHome, id);
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
      ssize_t got;
      while (cacheLength < sizeof cache && (got = read(file, cache + cacheLength, sizeof cache - cacheLength)) > 0) {
        cacheLength += static_cast<size_t>(got);
      }
      close(file);
      unlink(path);
    }
  }
  char* end = response;
  const char* limit = response + sizeof response;
  putText(&end, limit, "<dataResponse id=\"");
  putText(&end, limit, id);
  putText(&end, limit, "\"><attrGroup name=\"Epoch\">");
  for (const char* line = cache; line < cache + cacheLength;) {
    const char* feed = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(cache + cacheLength - line)));
    const char* lineEnd = feed != nullptr ? feed : cache + cacheLength;
    putText(&end, limit, "<in><al><a v=\"");
    put(&end, limit, line, static_cast<size_t>(lineEnd - line));
    putText(&end, limit, "\"/></al></in>");
    line = lineEnd + 1;
  }
  putText(&end, limit, "</attrGroup></dataResponse>\n");
  return sendAll(handle, response, static_cast<size_t>(end - response));
}

// Handles one request line; false when the provider is to end.
bool handle(int agent, char* line) {
  if (std::strncmp(line, "<shutdown", 9) == 0) return false;
  if (std::strncmp(line, "<startRequestInfo", 17) == 0) {
    keepStartValues(line);
    return true;
  }
  char id[kValueBytes];
  if (std::strncmp(line, "<dataRequest", 12) != 0 || !quotedAfter(line, " id=\"", id, sizeof id)) return true;
  return answer(agent, id);
}

}  // namespace

int main() {
  const char* port = std::getenv("CP_PORT");
  const char* tolvarHome = std::getenv("TOLVAR_HOME");
  cacheHome = std::getenv("KV_BENCH_CACHE_HOME");
  if (port == nullptr || tolvarHome == nullptr || cacheHome == nullptr) return 1;
  std::snprintf(script, sizeof script, "%s/pelmar6/get_one_epoch", tolvarHome);
  int agent = connectLoopback(std::atoi(port));
  if (agent < 0) return 1;
  const char registration[] =
      "<cpciRegister ver=\"4\"><attrGroupList><attrGroup name=\"Epoch\" version=\"1\"/>"
      "<attrGroup name=\"Epoch_All\" version=\"1\"/><attrGroup name=\"Packet_References\" version=\"1\"/>"
      "</attrGroupList></cpciRegister>\n";
  if (!sendAll(agent, registration, sizeof registration - 1)) return 1;

  static char buffer[kLineBytes];
  size_t held = 0;
  for (;;) {
    char* feed = static_cast<char*>(std::memchr(buffer, '\n', held));
    if (feed != nullptr) {
      *feed = '\0';
      if (!handle(agent, buffer)) break;
      held -= static_cast<size_t>(feed + 1 - buffer);
      std::memmove(buffer, feed + 1, held);
      continue;
    }
    if (held == sizeof buffer) held = 0;  // a line too long to be a request of this benchmark
    ssize_t got = recv(agent, buffer + held, sizeof buffer - held, 0);
    if (got <= 0) break;
    held += static_cast<size_t>(got);
  }
  close(agent);
  return 0;
}
