// SPDX-License-Identifier: Apache-2.0
// Random bytes on POSIX: getrandom(), or /dev/urandom where the kernel does
// not have that call.
#include "random_bytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace cpci::platform {

namespace {

bool readDevice(unsigned char* buffer, size_t length) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (length > 0) {
    ssize_t got = ::read(fd, buffer, length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffer += got;
    length -= static_cast<size_t>(got);
  }
  ::close(fd);
  return length == 0;
}

}  // namespace

bool randomBytes(void* buffer, size_t length) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    ssize_t got = ::getrandom(bytes, length, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return readDevice(bytes, length);
    bytes += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace cpci::platform
