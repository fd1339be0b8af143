// SPDX-License-Identifier: Apache-2.0
// Control of the trace and services library beyond the agent's interface:
// reading the KV_TRACE flag syntax, and hooks through which tests capture
// the records and replace SVC_Sleep.
//
// KV_TRACE: a comma-separated list of "error", "flow", "detail", "all",
// "none" (any letter case), or a number (decimal, or hexadecimal with "0x").
// Unset: "error". A mistake never silences the errors: an empty value, or
// one with a word that is none of those, stands for "error", and the first
// record is a warning that says so. "none" or 0 silences the trace.
// KV_TRACE_FILE: the file that records are appended to; unset: standard
// error. Both are read once, at the first synchronisation.
#ifndef KV_PLATFORM_TRACE_CONTROL_H
#define KV_PLATFORM_TRACE_CONTROL_H

#include <cstddef>

namespace cpci::trace_control {

// The flags that a KV_TRACE text stands for; null (unset) stands for
// "error", and so does a text with a mistake in it: empty, or a word that is
// no flag name (a number with more after it, an empty word between commas).
// `allKnown`, when given, tells whether there was no mistake.
unsigned parseFlags(const char* text, bool* allKnown = nullptr);
// When the KV_TRACE text `text` holds a mistake: what it is ("it is empty",
// "\"bogus\" is no flag name") into `out` of `size` bytes, and true. False,
// with "" there, when it holds none.
bool describeFlagMistake(const char* text, char* out, size_t size);
// The words that KV_TRACE takes, as a warning about a mistake lists them.
inline constexpr char kFlagWords[] =
    "error, flow, detail, all or none, comma-separated, or a number (decimal, or hexadecimal with 0x)";

// Uses `flags` from now on, for every entry, instead of KV_TRACE.
void setFlags(unsigned flags);
// Forgets the flags and the destination; the next synchronisation reads
// KV_TRACE and KV_TRACE_FILE again.
void reloadFromEnvironment();

// Receives each record: the function's name, the record's severity
// (TRC_SEVERITY_*) and the formatted text as the caller made it, before the
// escaping of the record line (a dump gives its caption and then one call
// per line of 16 bytes, all of severity detail). While a sink is set
// nothing is written to the trace destination. Null restores it.
using RecordSink = void (*)(const char* function, int severity, const char* text, void* user);
void setSink(RecordSink sink, void* user);

// Replaces SVC_Sleep's sleep; null restores the real one.
using Sleeper = void (*)(int seconds);
void setSleeper(Sleeper sleeper);

}  // namespace cpci::trace_control

#endif  // KV_PLATFORM_TRACE_CONTROL_H
