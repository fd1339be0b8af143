// SPDX-License-Identifier: Apache-2.0
// How trace records look, whatever system writes them: the record line and
// the escaping that keeps it one line, and the lines of a dump. The trace
// library of each system takes the time, the process id and the writing
// from its system and the rest from here (with the KV_TRACE syntax of
// trace_control::parseFlags).
#ifndef KV_PLATFORM_TRACE_FORMAT_H
#define KV_PLATFORM_TRACE_FORMAT_H

#include <cstddef>

namespace cpci::trace_format {

// The local time of a record.
struct RecordTime {
  int year;
  int month;  // 1 to 12
  int day;
  int hour;
  int minute;
  int second;
  long microsecond;
};

// Writes `text` as it stands inside a record into `out`, unless `out` is
// null, and returns the number of bytes (no terminator is written): a line
// feed or carriage return as the two characters \n or \r, any other control
// character as \xNN (two lower-case hexadecimal digits), everything else,
// backslashes included, as it is. One final line feed is left out: it is
// the record's own line end. So no text, agent-supplied values included,
// can start a line of its own in the trace.
size_t escapeRecordText(const char* text, char* out);

// The word of a severity (TRC_SEVERITY_*) in a record line: "error",
// "warning", "info", "detail" or "flow"; a value that is none of them reads
// "error".
const char* severityWord(int severity);

// The whole line of a record, "YYYY-MM-DD HH:MM:SS.uuuuuu <pid> <severity>
// <function>: <text>" with `text` escaped and one line feed at the end, in
// fresh storage (malloc, the caller frees it) with its length in `*length`,
// and no terminator. Null when there is no memory.
char* formatRecordLine(const RecordTime& time, long pid, int severity, const char* function, const char* text,
                       size_t* length);

// Room for one dump line and its terminator.
inline constexpr size_t kDumpLineSize = 96;

// One dump line into `out` (kDumpLineSize bytes), terminated: the offset,
// `count` (1 to 16) bytes at `bytes` in hexadecimal, the same bytes as
// printable characters (others as "."), and a line feed.
void formatDumpLine(const unsigned char* bytes, int offset, int count, char* out);

}  // namespace cpci::trace_format

#endif  // KV_PLATFORM_TRACE_FORMAT_H
