// SPDX-License-Identifier: Apache-2.0
// Reading a cache file in blocks, the same on every system: the system's
// text_file source opens, reads, stamps and closes the file
// (regular_file.h); the reader counts what it read, so that a file that
// changed under it shows.
#include "text_file.h"

#include "regular_file.h"

namespace cpci::platform {

FileResult TextFileReader::open(const CacheFolder& folder, const char* name) {
  close();
  intptr_t file = -1;
  FileStamp stamp{};
  FileResult opened = openRegularFile(folder, name, &file, &stamp);
  if (opened.outcome != FileOutcome::kDone) return opened;
  file_ = file;
  opened_ = stamp;
  return opened;
}

long TextFileReader::read(char* space, size_t capacity) {
  if (file_ == -1) return -1;
  // Every byte that the file had at the open is read: that is its end, and
  // the system need not be asked. Bytes written after the open change the
  // file's size or times, which readUnchanged() compares.
  if (opened_.size > 0 && bytesRead_ == opened_.size) return 0;
  long got = readFileBlock(file_, space, capacity);
  if (got > 0) bytesRead_ += got;
  return got;
}

bool TextFileReader::readUnchanged() const {
  FileStamp now{};
  return file_ != -1 && bytesRead_ == opened_.size && stampFile(file_, &now) && now.size == opened_.size &&
         now.modified == opened_.modified && now.changed == opened_.changed;
}

void TextFileReader::close() {
  if (file_ != -1) closeFile(file_);
  file_ = -1;
  opened_ = FileStamp{};
  bytesRead_ = 0;
}

}  // namespace cpci::platform
