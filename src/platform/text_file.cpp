// Plain file operations on POSIX stdio; the "e" mode flag makes each file
// close-on-exec.
#include "text_file.h"

#include <sys/stat.h>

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

bool isLarge(FILE* file) {
  struct stat status;
  return fstat(fileno(file), &status) == 0 && status.st_size >= kLargeFileSize;
}
}  // namespace

bool TextFileReader::open(const char* path) {
  close();
  file_ = std::fopen(path, "re");
  if (file_ == nullptr) return false;
  if (!isLarge(asFile(file_))) return true;
  // Without the large buffer (no memory, or setvbuf refused) stdio keeps its
  // own, which reads the same lines.
  buffer_ = static_cast<char*>(std::malloc(kReadBufferSize));
  if (buffer_ != nullptr && std::setvbuf(asFile(file_), buffer_, _IOFBF, kReadBufferSize) != 0) {
    std::free(buffer_);
    buffer_ = nullptr;
  }
  return true;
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
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

bool writeTextFile(const char* path, const char* text) {
  FILE* file = std::fopen(path, "we");
  if (file == nullptr) return false;
  size_t length = std::strlen(text);
  bool written = std::fwrite(text, 1, length, file) == length;
  bool closed = std::fclose(file) == 0;
  return written && closed;
}

bool removeFile(const char* path) { return std::remove(path) == 0; }

}  // namespace platform
