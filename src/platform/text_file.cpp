// Plain file operations on POSIX. A cache file is opened with O_NOFOLLOW and
// O_NONBLOCK and taken only when fstat on the open descriptor shows a regular
// file, so that a link, FIFO or device put in its place is neither followed,
// waited on nor read; lines are then read through stdio.
#include "text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
// Cache files can hold a hundred megabytes; reading them in 1 MB blocks
// instead of stdio's 4 kB takes a hundred read calls instead of tens of
// thousands. Lines are still handed out one at a time. Small files, the
// common case of one request after another, keep stdio's own buffer: a
// 1 MB allocation would be mapped and unmapped for each of them, for
// nothing to gain.
constexpr size_t kReadBufferSize = 1 << 20;
constexpr off_t kLargeFileSize = 256 * 1024;

FILE* asFile(void* file) { return static_cast<FILE*>(file); }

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

// An open that failed may still have met something that is no regular file:
// O_NOFOLLOW refuses a symbolic link with ELOOP, a socket refuses with ENXIO.
// The name itself, not followed, tells that apart from a true failure.
FileResult openFailure(const char* path, int error) {
  if (error == ENOENT) return FileResult{FileOutcome::kMissing, ""};
  struct stat status;
  if (lstat(path, &status) == 0 && !S_ISREG(status.st_mode)) return notRegular(status.st_mode);
  return failed(error);
}

bool writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}
}  // namespace

FileResult TextFileReader::open(const char* path) {
  close();
  int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return openFailure(path, errno);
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
  file_ = fdopen(fd, "r");
  if (file_ == nullptr) {
    int error = errno;
    ::close(fd);
    return failed(error);
  }
  if (status.st_size < kLargeFileSize) return done();
  // Without the large buffer (no memory, or setvbuf refused) stdio keeps its
  // own, which reads the same lines.
  buffer_ = static_cast<char*>(std::malloc(kReadBufferSize));
  if (buffer_ != nullptr && std::setvbuf(asFile(file_), buffer_, _IOFBF, kReadBufferSize) != 0) {
    std::free(buffer_);
    buffer_ = nullptr;
  }
  return done();
}

bool TextFileReader::readLine(char* line, int size) {
  return file_ != nullptr && std::fgets(line, size, asFile(file_)) != nullptr;
}

bool TextFileReader::atEnd() const {
  return file_ != nullptr && std::feof(asFile(file_)) != 0 && std::ferror(asFile(file_)) == 0;
}

void TextFileReader::close() {
  if (file_ != nullptr) std::fclose(asFile(file_));
  file_ = nullptr;
  std::free(buffer_);
  buffer_ = nullptr;
}

bool fileExists(const char* path) {
  struct stat status;
  return lstat(path, &status) == 0;
}

bool writeNewTextFile(const char* path, const char* text) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The umask can only take permissions away; fchmod sets exactly 0600.
  bool written = fchmod(fd, 0600) == 0 && writeAll(fd, text, std::strlen(text));
  bool closed = ::close(fd) == 0;
  return written && closed;
}

FileResult removeFile(const char* path) {
  if (unlink(path) == 0) return done();
  if (errno == ENOENT) return FileResult{FileOutcome::kMissing, ""};
  return failed(errno);
}

}  // namespace platform
