// SPDX-License-Identifier: Apache-2.0
// The file-backed registry on POSIX. A value file is opened without waiting
// (a FIFO would hold the open) and read only as a regular file, at most
// kMostValueBytes of it: a value is a short text, and start-up must not
// hang on a FIFO nor fill memory from /dev/zero.
#include "registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "environment.h"
#include "regular_file.h"

namespace cpci::platform {

namespace {

// The root used when KV_REGISTRY_DIR is unset or empty; it is a static string, so callers of
// registryRoot never free what it returns.
constexpr const char* kDefaultRoot = "/etc/kv-registry";

// The snprintf truncates the system's words to the buffer and always ends them with a terminator.
void sayError(char (&failure)[kRegistryFailureSize], int error) {
  std::snprintf(failure, sizeof failure, "%s", std::strerror(error));
}

// Reads the whole value file; the caller frees *data. Drops one final line
// feed. False with the reason in `failure`.
bool readValueFile(const char* path, char** data, size_t* size, char (&failure)[kRegistryFailureSize]) {
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, O_NOCTTY keeps a terminal from
  // becoming the controlling one, and O_CLOEXEC keeps the descriptor from a started script.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    sayError(failure, errno);
    return false;
  }
  // The kind is checked on the open descriptor, not on the name, so the file that is read is the
  // one that was checked.
  if (const char* kind = irregularKind(fd)) {
    std::snprintf(failure, sizeof failure, "%s, not a regular file", kind);
    close(fd);
    return false;
  }
  // One byte beyond the most tells a file that holds more.
  char* bytes = static_cast<char*>(std::malloc(kMostValueBytes + 1));
  if (bytes == nullptr) {
    sayError(failure, ENOMEM);
    close(fd);
    return false;
  }
  size_t length = 0;
  // Each read asks only for the room left in the kMostValueBytes + 1 buffer. A file of exactly
  // 65536 bytes fills 65536, the next read returns 0 and breaks; one of 65537 fills every byte and
  // ends the loop with length above the most.
  while (length <= kMostValueBytes) {
    ssize_t got = read(fd, bytes + length, kMostValueBytes + 1 - length);
    // A read cut short by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      sayError(failure, errno);
      std::free(bytes);
      close(fd);
      return false;
    }
    if (got == 0) break;
    length += static_cast<size_t>(got);
  }
  close(fd);
  if (length > kMostValueBytes) {
    std::snprintf(failure, sizeof failure, "it holds more than %zu bytes, more than a value may hold", kMostValueBytes);
    std::free(bytes);
    return false;
  }
  // Only one line feed goes: "on\n\n" yields "on\n". The data has no terminator; callers go by
  // *size.
  if (length > 0 && bytes[length - 1] == '\n') --length;
  *data = bytes;
  *size = length;
  return true;
}

// Turns the backslashes of a key path into folder separators, in place.
void toSlashes(char* path) {
  for (char* p = path; *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }
}

}  // namespace

const char* registryRoot() {
  const char* root = environmentValue("KV_REGISTRY_DIR");
  return root == nullptr || *root == '\0' ? kDefaultRoot : root;
}

bool describeLocalMachineValue(const char* subKey, const char* name, char* out, size_t size) {
  // toSlashes runs over the whole text, so a backslash in the root or in the value name turns too.
  int length = std::snprintf(out, size, "%s/HKEY_LOCAL_MACHINE/%s/%s", registryRoot(), subKey, name);
  if (length < 0 || static_cast<size_t>(length) >= size) return false;
  toSlashes(out);
  return true;
}

bool describeLocalMachineKey(const char* subKey, char* out, size_t size) {
  // Only the folder part after `folder` is turned to slashes: "A\B" gives "HKEY_LOCAL_MACHINE\A\B,
  // the folder <root>/HKEY_LOCAL_MACHINE/A/B".
  int length = std::snprintf(out, size, "HKEY_LOCAL_MACHINE\\%s, the folder %s/HKEY_LOCAL_MACHINE/", subKey,
                             registryRoot());
  if (length < 0 || static_cast<size_t>(length) >= size) return false;
  size_t folder = static_cast<size_t>(length);
  length = std::snprintf(out + folder, size - folder, "%s", subKey);
  if (length < 0 || static_cast<size_t>(length) >= size - folder) return false;
  toSlashes(out + folder);
  return true;
}

bool RegistryKey::openLocalMachine(const char* subKey) {
  // A key left open from before is closed first, so a failed open leaves none open.
  close();
  failure_[0] = '\0';
  const char* root = registryRoot();
  // The sum is exactly what the snprintf below writes, its terminator included, so the folder text
  // is never cut.
  size_t length = std::strlen(root) + std::strlen("/HKEY_LOCAL_MACHINE/") + std::strlen(subKey) + 1;
  char* folder = static_cast<char*>(std::malloc(length));
  if (folder == nullptr) {
    sayError(failure_, ENOMEM);
    return false;
  }
  std::snprintf(folder, length, "%s/HKEY_LOCAL_MACHINE/%s", root, subKey);
  toSlashes(folder);
  // The folder is opened only to learn that it exists and can be read; queryValue later builds
  // file paths from the text alone.
  DIR* dir = opendir(folder);
  if (dir == nullptr) {
    sayError(failure_, errno);
    std::free(folder);
    return false;
  }
  closedir(dir);
  key_ = folder;
  return true;
}

bool RegistryKey::queryValue(const char* name, char* data, size_t* size) const {
  failure_[0] = '\0';
  const char* folder = static_cast<const char*>(key_);
  // A name holding '/' or equal to ".." is refused with EINVAL, so that a value stays a file
  // directly in its key's folder.
  if (folder == nullptr || name == nullptr || size == nullptr || std::strchr(name, '/') != nullptr ||
      std::strcmp(name, "..") == 0) {
    sayError(failure_, EINVAL);
    return false;
  }
  // The 2 counts the '/' and the terminator.
  size_t length = std::strlen(folder) + std::strlen(name) + 2;
  char* path = static_cast<char*>(std::malloc(length));
  if (path == nullptr) {
    sayError(failure_, ENOMEM);
    return false;
  }
  std::snprintf(path, length, "%s/%s", folder, name);
  char* bytes = nullptr;
  size_t stored = 0;
  bool ok = readValueFile(path, &bytes, &stored, failure_);
  std::free(path);
  if (!ok) return false;
  if (data != nullptr) {
    // Longer data is cut to *size rather than failing: a 10-byte value read with *size 4 copies 4
    // bytes and sets *size to 4.
    if (stored > *size) stored = *size;
    std::memcpy(data, bytes, stored);
  }
  *size = stored;
  std::free(bytes);
  return true;
}

void RegistryKey::close() {
  // free of null does nothing, so close may be called again, and the destructor calls it.
  std::free(key_);
  key_ = nullptr;
}

}  // namespace cpci::platform
