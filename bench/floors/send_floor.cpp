// SPDX-License-Identifier: Apache-2.0
// The floor under the large response: reading the cache file and sending its
// bytes unchanged over a loopback connection. Connects to 127.0.0.1:<port>,
// waits for one line from the reader (its "go"), then reads the file in
// chunks and sends each one, and closes. The reader times go to end of data.
//
// argv: path, port, file.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "loopback_client.h"

namespace {

constexpr size_t kChunkBytes = 1 << 20;

bool sendFile(int handle, const char* path) {
  int file = open(path, O_RDONLY);
  if (file < 0) return false;
  std::vector<char> chunk(kChunkBytes);
  bool ok = true;
  for (;;) {
    ssize_t got = read(file, chunk.data(), chunk.size());
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (!sendAll(handle, chunk.data(), static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  close(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: send_floor <port> <file>\n");
    return 2;
  }
  int handle = connectLoopback(std::atoi(argv[1]));
  if (handle < 0) return 1;
  bool ok = awaitGo(handle) && sendFile(handle, argv[2]);
  close(handle);
  return ok ? 0 : 1;
}
