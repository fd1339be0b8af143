// SPDX-License-Identifier: Apache-2.0
// The system's part of reading a cache file, beneath TextFileReader: the
// regular file that stands at a name in the cache folder, opened, read in
// blocks, stamped and closed; and what an open file is when it is no regular
// file (the trace output takes only a regular file too). Each system's
// text_file source implements it.
#ifndef KV_PLATFORM_REGULAR_FILE_H
#define KV_PLATFORM_REGULAR_FILE_H

#include <cstddef>
#include <cstdint>

#include "cache_folder.h"
#include "text_file.h"

namespace cpci::platform {

// Opens `name` in `folder` for reading when a regular file stands at that
// name: never through a symbolic link (or, on Windows, any other reparse
// point), never waiting, never inherited by a script. With kDone `*file` is
// the open file and `*stamp` its stamp.
FileResult openRegularFile(const CacheFolder& folder, const char* name, intptr_t* file, FileStamp* stamp);
// The open file's stamp now; false when the system cannot tell it.
bool stampFile(intptr_t file, FileStamp* stamp);
// Reads at most `capacity` bytes: the count, 0 at the end, -1 on an error.
long readFileBlock(intptr_t file, char* buffer, size_t capacity);
void closeFile(intptr_t file);
// What the open file `file` is when it is no regular file, in the words of
// FileResult's description ("a FIFO", "a character device", ...); null when
// it is a regular file.
const char* irregularKind(intptr_t file);

// Why no file can be created in `folder`, which is not open: its opening's
// words, a missing folder's included.
inline FileResult creationRefused(const CacheFolder& folder) {
  FileResult refusal = folder.opening();
  refusal.outcome = FileOutcome::kFailed;
  return refusal;
}

}  // namespace cpci::platform

#endif  // KV_PLATFORM_REGULAR_FILE_H
