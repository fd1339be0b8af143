// Reading a cache file line by line through stdio, the same on every
// system; the system's text_file source opens the file (regular_file.h).
#include "text_file.h"

#include <cstdio>
#include <cstdlib>

#include "regular_file.h"

namespace platform {

namespace {
// Cache files can hold a hundred megabytes; reading them in 1 MB blocks
// instead of stdio's 4 kB takes a hundred read calls instead of tens of
// thousands. Lines are still handed out one at a time. Small files, the
// common case of one request after another, keep stdio's own buffer: a
// 1 MB allocation would be mapped and unmapped for each of them, for
// nothing to gain.
constexpr size_t kReadBufferSize = 1 << 20;
constexpr long long kLargeFileSize = 256 * 1024;

FILE* asFile(void* file) { return static_cast<FILE*>(file); }
}  // namespace

FileResult TextFileReader::open(const char* path) {
  close();
  std::FILE* file = nullptr;
  long long size = 0;
  FileResult opened = openRegularFile(path, &file, &size);
  if (opened.outcome != FileOutcome::kDone) return opened;
  file_ = file;
  if (size < kLargeFileSize) return opened;
  // Without the large buffer (no memory, or setvbuf refused) stdio keeps its
  // own, which reads the same lines.
  buffer_ = static_cast<char*>(std::malloc(kReadBufferSize));
  if (buffer_ != nullptr && std::setvbuf(asFile(file_), buffer_, _IOFBF, kReadBufferSize) != 0) {
    std::free(buffer_);
    buffer_ = nullptr;
  }
  return opened;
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

}  // namespace platform
