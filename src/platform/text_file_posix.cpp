// SPDX-License-Identifier: Apache-2.0
// Plain file operations on POSIX, each relative to the cache folder's
// descriptor (openat, fstatat, unlinkat). A cache file is opened with
// O_NOFOLLOW and O_NONBLOCK and taken only when fstat on the open descriptor
// shows a regular file, so that a link, FIFO or device put in its place is
// neither followed, waited on nor read; the reader (text_file_reader) then
// reads it in blocks.
#include "text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cache_folder.h"
#include "regular_file.h"

namespace cpci::platform {

namespace {
FileResult done() { return FileResult{FileOutcome::kDone, ""}; }

FileResult failed(int error) {
  FileResult result{FileOutcome::kFailed, ""};
  std::snprintf(result.description, sizeof result.description, "%s", std::strerror(error));
  return result;
}

const char* kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

FileResult notRegular(mode_t mode) {
  FileResult result{FileOutcome::kNotRegularFile, ""};
  std::snprintf(result.description, sizeof result.description, "%s", kindOf(mode));
  return result;
}

int folderOf(const CacheFolder& folder) { return static_cast<int>(folder.handle()); }

// An open that failed may still have met something that is no regular file:
// O_NOFOLLOW refuses a symbolic link with ELOOP, a socket refuses with ENXIO.
// The name itself, not followed, tells that apart from a true failure.
FileResult openFailure(const CacheFolder& folder, const char* name, int error) {
  if (error == ENOENT) return FileResult{FileOutcome::kMissing, ""};
  struct stat status;
  if (fstatat(folderOf(folder), name, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode)) {
    return notRegular(status.st_mode);
  }
  return failed(error);
}

// 0, or the error that stopped the writing.
int writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    text += written;
    length -= static_cast<size_t>(written);
  }
  return 0;
}

// `name` relative to the folder `at` (AT_FDCWD for a path).
bool existsAt(int at, const char* name) {
  struct stat status;
  return fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

FileResult removeAt(int at, const char* name) {
  if (unlinkat(at, name, 0) == 0) return done();
  if (errno == ENOENT) return FileResult{FileOutcome::kMissing, ""};
  return failed(errno);
}

FileStamp stampOf(const struct stat& status) {
  return FileStamp{static_cast<long long>(status.st_size),
                   static_cast<long long>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                   static_cast<long long>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}
}  // namespace

FileResult openRegularFile(const CacheFolder& folder, const char* name, intptr_t* file, FileStamp* stamp) {
  if (!folder.isOpen()) return folder.opening();
  int fd = openat(folderOf(folder), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return openFailure(folder, name, errno);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    int error = errno;
    ::close(fd);
    return failed(error);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return notRegular(status.st_mode);
  }
  *file = fd;
  *stamp = stampOf(status);
  return done();
}

bool stampFile(intptr_t file, FileStamp* stamp) {
  struct stat status;
  if (fstat(static_cast<int>(file), &status) != 0) return false;
  *stamp = stampOf(status);
  return true;
}

long readFileBlock(intptr_t file, char* buffer, size_t capacity) {
  ssize_t got;
  do {
    got = read(static_cast<int>(file), buffer, capacity);
  } while (got < 0 && errno == EINTR);
  return got;
}

void closeFile(intptr_t file) { ::close(static_cast<int>(file)); }

const char* irregularKind(intptr_t file) {
  struct stat status;
  if (fstat(static_cast<int>(file), &status) != 0) return "of an unknown kind";
  return S_ISREG(status.st_mode) ? nullptr : kindOf(status.st_mode);
}

bool fileExists(const CacheFolder& folder, const char* name) {
  return folder.isOpen() && existsAt(folderOf(folder), name);
}

bool fileExists(const char* path) { return existsAt(AT_FDCWD, path); }

FileResult writeNewTextFile(const CacheFolder& folder, const char* name, const char* text) {
  if (!folder.isOpen()) return creationRefused(folder);
  int fd = openat(folderOf(folder), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failed(errno);
  // The umask can only take permissions away; fchmod sets exactly 0600.
  int error = fchmod(fd, 0600) == 0 ? writeAll(fd, text, std::strlen(text)) : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error == 0 ? done() : failed(error);
}

FileResult removeFile(const CacheFolder& folder, const char* name) {
  if (!folder.isOpen()) return folder.opening();
  return removeAt(folderOf(folder), name);
}

FileResult removeFile(const char* path) { return removeAt(AT_FDCWD, path); }

}  // namespace cpci::platform
