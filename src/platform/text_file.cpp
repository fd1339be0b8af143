// Plain file operations on POSIX. A cache file is opened with O_NOFOLLOW and
// O_NONBLOCK and taken only when fstat on the open descriptor shows a regular
// file, so that a link, FIFO or device put in its place is neither followed,
// waited on nor read; lines are then cut from blocks read into a buffer of
// the reader's own.
#include "text_file.h"

#include "memory_pages.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
// Cache files can hold a hundred megabytes: they are read in blocks of 1 MB
// (a hundred read calls per 100 MB), smaller files in one block of their
// size. A large block is pages of its own, so that it leaves the process
// with the file; a small one comes from the heap.
constexpr size_t kLargestBlock = 1 << 20;
constexpr size_t kSmallestBlock = 4096;
constexpr size_t kPagedBlock = 256 * 1024;

size_t blockFor(off_t fileSize) {
  if (fileSize < 0 || static_cast<unsigned long long>(fileSize) >= kLargestBlock) return kLargestBlock;
  size_t wanted = static_cast<size_t>(fileSize) + 1;  // the end shows in one read
  return wanted < kSmallestBlock ? kSmallestBlock : wanted;
}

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
  capacity_ = blockFor(status.st_size);
  buffer_ = static_cast<char*>(capacity_ >= kPagedBlock ? allocatePages(capacity_) : std::malloc(capacity_));
  if (buffer_ == nullptr) {
    ::close(fd);
    return failed(ENOMEM);
  }
  fd_ = fd;
  return done();
}

bool TextFileReader::refill() {
  if (ended_ || failed_) return false;
  ssize_t got;
  do {
    got = read(fd_, buffer_, capacity_);
  } while (got < 0 && errno == EINTR);
  start_ = 0;
  end_ = got > 0 ? static_cast<size_t>(got) : 0;
  ended_ = got == 0;
  failed_ = got < 0;
  return got > 0;
}

bool TextFileReader::readLine(char* line, int size) {
  if (fd_ < 0 || size < 2) return false;
  size_t room = static_cast<size_t>(size) - 1;
  size_t taken = 0;
  while (taken < room) {
    if (start_ == end_ && !refill()) break;
    const char* from = buffer_ + start_;
    size_t available = end_ - start_;
    size_t wanted = available < room - taken ? available : room - taken;
    const void* lineFeed = std::memchr(from, '\n', wanted);
    size_t piece = lineFeed != nullptr ? static_cast<size_t>(static_cast<const char*>(lineFeed) - from) + 1 : wanted;
    std::memcpy(line + taken, from, piece);
    taken += piece;
    start_ += piece;
    if (lineFeed != nullptr) break;
  }
  if (failed_ || taken == 0) return false;
  line[taken] = '\0';
  return true;
}

bool TextFileReader::atEnd() const { return fd_ >= 0 && ended_ && !failed_; }

void TextFileReader::close() {
  if (fd_ >= 0) ::close(fd_);
  if (capacity_ >= kPagedBlock) {
    releasePages(buffer_, capacity_);
  } else {
    std::free(buffer_);
  }
  fd_ = -1;
  buffer_ = nullptr;
  capacity_ = 0;
  start_ = 0;
  end_ = 0;
  ended_ = false;
  failed_ = false;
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
