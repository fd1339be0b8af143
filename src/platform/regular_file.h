// The system's part of reading a cache file, beneath TextFileReader: opening
// the regular file that stands at a name as a stdio stream. Each system's
// text_file source implements it.
#ifndef KV_PLATFORM_REGULAR_FILE_H
#define KV_PLATFORM_REGULAR_FILE_H

#include <cstdio>

#include "text_file.h"

namespace platform {

// Opens `path` for reading when a regular file stands at that name: never
// through a symbolic link (or, on Windows, any reparse point), never waiting,
// never inherited by a script. With kDone `*file` is the open stream, read
// as bytes, and `*size` the file's size in bytes.
FileResult openRegularFile(const char* path, std::FILE** file, long long* size);

}  // namespace platform

#endif  // KV_PLATFORM_REGULAR_FILE_H
