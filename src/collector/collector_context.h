// SPDX-License-Identifier: Apache-2.0
// The collector's context: one per process, owned by kv_client::main and
// alive until the process ends. Start-up fills in the setup flag and the
// working paths, the request loop keeps the filter values of start requests
// in it, and every collection run reads it.
#ifndef KV_COLLECTOR_COLLECTOR_CONTEXT_H
#define KV_COLLECTOR_COLLECTOR_CONTEXT_H

#include <cstddef>
#include <initializer_list>

#include "foundation/printf_format.h"

namespace kv_client {

// Room for a working path or a command: 1023 characters and a terminator.
inline constexpr int kPathSize = 1024;

// Stored filter values hold at most 50 (FAMUUID, REPUUID) or 1023 (CONCAT)
// characters; a longer value is cut.
inline constexpr int kUuidSize = 51;
inline constexpr int kConcatSize = 1024;

inline constexpr const char* kDefaultFamUuid = "0";
inline constexpr const char* kDefaultRepUuid = "unknown";
inline constexpr const char* kDefaultConcatText = "unknown";

struct CollectorContext {
  // Every start-up step that data requests depend on succeeded.
  bool setup_ok = true;
  // kill_script_path was formed.
  bool kill_script_ready = false;
  // The request loop ended through a shutdown request or a failed wait.
  bool shutdown_seen = false;
  // What left the setup incomplete first, in words, for the record of each
  // data request that it refuses; "" while setup_ok holds.
  char setup_fault[2 * kPathSize + 256] = "";
  // Working paths; an empty text means the path was not formed.
  char script_home[kPathSize] = "";
  char kill_script_path[kPathSize] = "";
  char cache_home[kPathSize] = "";
  // Filter values of the latest start request; the defaults until one came.
  char fam_uuid[kUuidSize] = "0";
  char rep_uuid[kUuidSize] = "unknown";
  char concat_text[kConcatSize] = "unknown";
  // Seconds a script may run before it is ended; 0 means no limit.
  int script_timeout_seconds = 0;
};

// Copies `value` into `field`, cut to the field's room. Null stores "".
void storeValue(char* field, size_t size, const char* value);
template <size_t N>
void storeValue(char (&field)[N], const char* value) {
  storeValue(field, N, value);
}

// Writes printf-style text into `out` of `size` bytes. False, with `out`
// emptied, when the formatting fails or the text does not fit.
bool formText(char* out, size_t size, const char* format, ...) KV_PRINTF_FORMAT(3, 4);

// Joins `parts` into `out` of `size` bytes, as formText would with a "%s"
// for each, without a format to read (a collection run forms its paths
// so). False, with `out` emptied, when they do not fit.
bool joinText(char* out, size_t size, std::initializer_list<const char*> parts);

}  // namespace kv_client

#endif  // KV_COLLECTOR_COLLECTOR_CONTEXT_H
