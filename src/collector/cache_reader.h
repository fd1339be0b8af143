// SPDX-License-Identifier: Apache-2.0
// The cache file reader. A command script leaves its result in a cache file
// of semicolon-separated lines, one line per row of the requested attribute
// group, in the library's cache text format (cpci.h, CPCacheLayout: fields
// cut at ";" and to their column's width, a line read 4095 characters at a
// time). The reader streams the file into the request's data response a
// block at a time, so that a file of any size takes the same memory: the
// library cuts the lines and encodes the rows, and sends the response in
// pieces as they fill. The reader never ends the response: the collection
// run deletes the file first, then ends it, or abandons it with its result
// code. The fixed rows that stand for a status-one Epoch_All run and a
// missing Packet_References file are handed over with cp_SetAttributeValues.
#ifndef KV_COLLECTOR_CACHE_READER_H
#define KV_COLLECTOR_CACHE_READER_H

#include "cpci/cpci.h"
#include "platform/cache_folder.h"
#include "platform/deadline.h"

namespace kv_client {

using namespace cpci;

inline constexpr int kMaxCacheColumns = 12;

// Group kinds, as the collection run passes them.
enum : int { kKindEpochAll = 1, kKindEpoch = 2, kKindPacketReferences = 3 };

// What a reading leaves for the collection run.
struct CacheReading {
  bool cache_seen = false;     // the cache file opened; never set back to false
  bool past_deadline = false;  // the run's time limit passed while the file was read
  // The response, begun once the file opened; the run ends or abandons it.
  CPDataStream* response = nullptr;
};

// Reads `cache_file`, a path formed from the path of the open `folder`, into
// the rows of the open data request `id`; the file is opened by its name in
// the folder, and named by `cache_file` in records. `columns` fields a line
// with the given `widths`, each row followed by the constant "1" for
// Packet_References. With `status_one` (Epoch_All script status 1)
// the file is not opened and the fixed row of 11 empty values and "2" is
// handed over instead. A missing Packet_References file gives the fixed row
// of 12 empty values and "2". Only a regular file is read, never through a
// symbolic link and never waiting on a FIFO; the reading stops once
// `deadline` has passed. Returns 0; 1 no file of that name (Epoch,
// Epoch_All); the kind's code (2 Epoch_All, 3 Epoch, 4 Packet_References)
// when a fixed row or the response was refused, the file could not be read
// to its end or changed while it was read, or something other than a
// regular file stands at its name or it could not be opened (an error
// record says which); 5 when the deadline passed (reading->past_deadline),
// for `status_one` with a kind other than Epoch_All, an unknown kind, a
// column count out of range or a `cache_file` that does not lie in `folder`.
int setValsFromCache(const char* id, const platform::CacheFolder& folder, const char* cache_file, const int* widths,
                     int columns, int group_kind, bool status_one, const platform::Deadline& deadline,
                     CacheReading* reading);

}  // namespace kv_client

#endif  // KV_COLLECTOR_CACHE_READER_H
