// SPDX-License-Identifier: Apache-2.0
// Plain file operations for cache files: read a text file line by line,
// create a small text file, test for and delete a file. A cache file is
// named by its name in an open cache folder (cache_folder.h), never by a path
// that could lead elsewhere by the time it is used; the forms that take a
// path serve files outside it (the setup check's trial of the trace file). A cache file is only ever a
// regular file: nothing here follows a symbolic link at the file's own name,
// blocks on a FIFO, reads a device or removes a folder. No file is inherited
// by a script (close-on-exec on POSIX).
//
// In a folder that is not open every operation answers as its opening did:
// in a missing folder nothing exists, and in one that failed to open every
// operation fails for the same reason.
#ifndef KV_PLATFORM_TEXT_FILE_H
#define KV_PLATFORM_TEXT_FILE_H

#include <cstddef>
#include <cstdint>

namespace platform {

class CacheFolder;

// What an open or a removal found at a file's name.
enum class FileOutcome {
  kDone,            // opened, or removed
  kMissing,         // no such file (on Windows also a path through a file)
  kNotRegularFile,  // a symbolic link, folder, FIFO, device or socket stands there
  kFailed,          // any other failure
};

struct FileResult {
  FileOutcome outcome;
  // For an error record: with kNotRegularFile what stands at the name ("a
  // symbolic link", "a folder", "a FIFO", "a character device", "a block
  // device", "a socket"; on Windows "a symbolic link or reparse point", "a
  // folder", "a character device", "a pipe"; "of an unknown kind" on
  // either); with kFailed the system's text for the error; otherwise empty.
  char description[128];
};

// A text file open for reading.
class TextFileReader {
 public:
  TextFileReader() = default;
  ~TextFileReader() { close(); }
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // Opens the file `name` in `folder` for reading when a regular file stands
  // at that name; never through a symbolic link, never waiting (a FIFO is
  // refused at once). kDone when it is open.
  FileResult open(const CacheFolder& folder, const char* name);
  // Reads one line, its line feed included, but at most `size` - 1
  // characters, and terminates it (bytes are taken as they are, NUL bytes
  // included). False at the end of the file or on a read error (atEnd()
  // tells which); a read error also drops the part of a line read before it.
  bool readLine(char* line, int size);
  // True when the end of the file was reached (and no read error happened).
  bool atEnd() const;
  void close();

 private:
  // Reads the next block of the file into the buffer; false at its end or
  // on a read error.
  bool refill();

  intptr_t file_ = -1;      // a descriptor on POSIX, a handle on Windows; -1: none
  char* buffer_ = nullptr;  // sized from the file's size when it opened
  size_t capacity_ = 0;
  size_t start_ = 0;  // the bytes read and not yet handed out are
  size_t end_ = 0;    // buffer_[start_, end_)
  bool ended_ = false;
  bool failed_ = false;
};

// True when anything stands at `name` in `folder` (or at `path`): a file of
// any kind, or a symbolic link (whatever it points to). Opens nothing.
bool fileExists(const CacheFolder& folder, const char* name);
bool fileExists(const char* path);
// Creates `name` in `folder` new, holding exactly `text`, readable and
// writable by its owner alone whatever the umask. Never writes through an
// existing name: it fails when anything, a link included, stands there.
// kDone, or kFailed with the system's words when creating, writing or
// closing fails.
FileResult writeNewTextFile(const CacheFolder& folder, const char* name, const char* text);
// Removes the name `name` in `folder` (or `path`): a link itself, never what
// it points to; never a folder. A file's read-only attribute (Windows) does
// not keep the name from going, nor does the file lose it under another
// name. kDone, kMissing when nothing stands there, or kFailed.
FileResult removeFile(const CacheFolder& folder, const char* name);
FileResult removeFile(const char* path);

}  // namespace platform

#endif  // KV_PLATFORM_TEXT_FILE_H
