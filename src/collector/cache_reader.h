// SPDX-License-Identifier: Apache-2.0
// The cache file reader. A command script leaves its result in a cache file
// of semicolon-separated lines, one line per row of the requested attribute
// group; the reader cuts each line into the group's columns and hands each
// row at once to the library (cp_SetAttributeValues). It sends nothing: the
// collection run answers the request afterwards.
//
// Line format: fields separated by ";" without quoting or escaping. The
// first columns - 1 fields are the texts before the first columns - 1
// separators; the last field is all that follows, less every carriage return
// and line feed, so surplus ";" belong to it. A line without ";" is no row.
// A line with fewer separators fills one leading column per separator and
// gives its remaining text to the last column; the columns between stay
// empty. Each field is cut to its column's width. A line is read 4095
// characters at a time; the rest of a longer line is read as the next line.
#ifndef KV_COLLECTOR_CACHE_READER_H
#define KV_COLLECTOR_CACHE_READER_H

#include "platform/cache_folder.h"

namespace kv_client {

inline constexpr int kMaxCacheColumns = 12;
inline constexpr int kMaxFieldWidth = 1023;
// The reading buffer: at most 4095 characters of a line and a terminator.
inline constexpr int kCacheLineSize = 4096;

// Group kinds, as the collection run passes them.
enum : int { kKindEpochAll = 1, kKindEpoch = 2, kKindPacketReferences = 3 };

// The fields of one cache line: each points into the line that was split
// (or at an empty text) and holds at most its column's width.
struct CacheFields {
  const char* field[kMaxCacheColumns];
};

// Splits `line` into `columns` fields (2 to kMaxCacheColumns) of at most
// widths[j] characters each (held to 0..kMaxFieldWidth). The fields are cut
// in place, so no field is copied: each is terminated where its ";" or its
// width ends it, and the last is moved together over its carriage returns
// and line feeds. They stay valid as long as `line` is not changed. A column
// the line does not reach is empty, so nothing carries over from an earlier
// line. Returns the number of separators used; 0 means the line is no row
// (its fields are then not set).
int splitCacheLine(char* line, const int* widths, int columns, CacheFields* fields);

// Moves the tail of the terminated `text` from `position` on, terminator
// included, `delta` places: toward the front for delta < 0 (overwriting the
// -delta characters before position; position must be at least -delta),
// toward the end for delta > 0 (the storage must have delta more places;
// the delta characters from position on keep their content). `position`
// must lie within the text or on its terminator. Nothing for delta 0.
void shiftString(char* text, int position, int delta);

// Reads `cache_file`, a path formed from the path of the open `folder`, into
// rows for the open data request `id`; the file is opened by its name in the
// folder, and named by `cache_file` in records. `columns`
// fields a line with the given `widths`, and hands each row over: the
// fields, and for Packet_References the constant "1" after them. With
// `status_one` (Epoch_All script status 1) the file is not opened and the
// fixed row of 11 empty values and "2" is handed over instead. A missing
// Packet_References file gives the fixed row of 12 empty values and "2".
// Only a regular file is read, never through a symbolic link and never
// waiting on a FIFO. Sets *cache_seen to true when the file opened; never to
// false. Returns 0; 1 no file of that name (Epoch, Epoch_All); the kind's
// code (2 Epoch_All, 3 Epoch, 4 Packet_References) when the last row was
// refused, the file could not be read to its end, or something other than a
// regular file stands at its name or it could not be opened (an error record
// says which); 5 for `status_one` with a kind other than Epoch_All, an
// unknown kind, a column count out of range or a `cache_file` that does not
// lie in `folder`.
int setValsFromCache(const char* id, const platform::CacheFolder& folder, const char* cache_file, const int* widths,
                     int columns, int group_kind, bool status_one, bool* cache_seen);

}  // namespace kv_client

#endif  // KV_COLLECTOR_CACHE_READER_H
