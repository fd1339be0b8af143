// SPDX-License-Identifier: Apache-2.0
// Reading a cache file line by line, the same on every system: lines are cut
// with memchr from blocks read into a buffer of the reader's own. The
// system's text_file source opens, reads and closes the file
// (regular_file.h).
#include "text_file.h"

#include <cstdlib>
#include <cstring>

#include "memory_pages.h"
#include "regular_file.h"

namespace platform {

namespace {
// Cache files can hold a hundred megabytes: they are read in blocks of 1 MB
// (a hundred read calls per 100 MB), smaller files in one block of their
// size. A large block is pages of its own, so that it leaves the process
// with the file; a small one comes from the heap.
constexpr size_t kLargestBlock = 1 << 20;
constexpr size_t kSmallestBlock = 4096;
constexpr size_t kPagedBlock = 256 * 1024;

size_t blockFor(long long fileSize) {
  if (fileSize < 0 || static_cast<unsigned long long>(fileSize) >= kLargestBlock) return kLargestBlock;
  size_t wanted = static_cast<size_t>(fileSize) + 1;  // the end shows in one read
  return wanted < kSmallestBlock ? kSmallestBlock : wanted;
}
}  // namespace

FileResult TextFileReader::open(const CacheFolder& folder, const char* name) {
  close();
  intptr_t file = -1;
  long long size = 0;
  FileResult opened = openRegularFile(folder, name, &file, &size);
  if (opened.outcome != FileOutcome::kDone) return opened;
  capacity_ = blockFor(size);
  buffer_ = static_cast<char*>(capacity_ >= kPagedBlock ? allocatePages(capacity_) : std::malloc(capacity_));
  if (buffer_ == nullptr) {
    closeFile(file);
    capacity_ = 0;
    return noMemory();
  }
  file_ = file;
  return opened;
}

bool TextFileReader::refill() {
  if (ended_ || failed_) return false;
  long got = readFileBlock(file_, buffer_, capacity_);
  start_ = 0;
  end_ = got > 0 ? static_cast<size_t>(got) : 0;
  ended_ = got == 0;
  failed_ = got < 0;
  return got > 0;
}

bool TextFileReader::readLine(char* line, int size) {
  if (file_ == -1 || size < 2) return false;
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

bool TextFileReader::atEnd() const { return file_ != -1 && ended_ && !failed_; }

void TextFileReader::close() {
  if (file_ != -1) closeFile(file_);
  if (capacity_ >= kPagedBlock) {
    releasePages(buffer_, capacity_);
  } else {
    std::free(buffer_);
  }
  file_ = -1;
  buffer_ = nullptr;
  capacity_ = 0;
  start_ = 0;
  end_ = 0;
  ended_ = false;
  failed_ = false;
}

}  // namespace platform
