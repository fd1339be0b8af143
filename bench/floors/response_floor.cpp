// SPDX-License-Identifier: Apache-2.0
// The floor under a streamed data response: what any provider must do to
// answer with the response's exact bytes. Connects to 127.0.0.1:<port> and
// reads the prepared response into memory; then, at the reader's "go", reads
// the cache file in 1 MB blocks, after each block sends the response's
// bytes in the same proportion, deletes the file (as the collector does,
// before the response's last byte), sends the rest and closes. The reader
// times go to the end of the data.
//
// argv: path, port, cache file, response file.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "loopback_client.h"

namespace {

constexpr size_t kBlockBytes = 1 << 20;

bool readWhole(const char* path, std::vector<char>* bytes) {
  int file = open(path, O_RDONLY);
  struct stat status;
  if (file < 0 || fstat(file, &status) != 0) return false;
  bytes->resize(static_cast<size_t>(status.st_size));
  size_t held = 0;
  ssize_t got = 1;
  while (held < bytes->size() && (got = read(file, bytes->data() + held, bytes->size() - held)) > 0) {
    held += static_cast<size_t>(got);
  }
  close(file);
  return held == bytes->size();
}

bool answer(int handle, const char* cachePath, const std::vector<char>& response) {
  int file = open(cachePath, O_RDONLY);
  struct stat status;
  if (file < 0 || fstat(file, &status) != 0 || status.st_size <= 0) return false;
  std::vector<char> block(kBlockBytes);
  size_t cacheRead = 0;
  size_t sent = 0;
  for (;;) {
    ssize_t got = read(file, block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) break;
    cacheRead += static_cast<size_t>(got);
    size_t due = static_cast<size_t>(static_cast<double>(response.size()) * static_cast<double>(cacheRead) /
                                     static_cast<double>(status.st_size));
    if (due >= response.size()) due = response.size() - 1;
    if (due > sent && !sendAll(handle, response.data() + sent, due - sent)) return false;
    if (due > sent) sent = due;
  }
  close(file);
  return unlink(cachePath) == 0 && sendAll(handle, response.data() + sent, response.size() - sent);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: response_floor <port> <cache file> <response file>\n");
    return 2;
  }
  std::vector<char> response;
  if (!readWhole(argv[3], &response) || response.empty()) return 1;
  int handle = connectLoopback(std::atoi(argv[1]));
  if (handle < 0) return 1;
  bool ok = awaitGo(handle) && answer(handle, argv[2], response);
  close(handle);
  return ok ? 0 : 1;
}
