// SPDX-License-Identifier: Apache-2.0
// Plain file operations for cache files: read a text file in blocks,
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

namespace cpci::platform {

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

// What shows that a file changed: its size, and the times of its last
// modification and of its last change (of its data or of what the system
// keeps about it), in the system's units.
struct FileStamp {
  long long size;
  long long modified;
  long long changed;
};

// A text file open for reading, read in blocks into the caller's room.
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
  // The file's size when it opened, in bytes.
  long long size() const { return opened_.size; }
  // Reads the next bytes into space[0, capacity), as they are (NUL bytes
  // included): their count, 0 at the end of the file (or once as many bytes
  // as it had at the open are read), -1 on a read error.
  long read(char* space, size_t capacity);
  // True when the file read to its end is the file as it opened: every byte
  // it had then was read and no more, and its size and times are still
  // those of the open. A process that writes to it, truncates it or
  // replaces its bytes while it is read makes it false (as far as the
  // system's clock tells that write from the open).
  bool readUnchanged() const;
  void close();

 private:
  intptr_t file_ = -1;  // a descriptor on POSIX, a handle on Windows; -1: none
  FileStamp opened_{};
  long long bytesRead_ = 0;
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

}  // namespace cpci::platform

#endif  // KV_PLATFORM_TEXT_FILE_H
