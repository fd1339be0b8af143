// SPDX-License-Identifier: Apache-2.0
// Control of the trace and services library beyond the agent's interface:
// reading the KV_TRACE flag syntax, and hooks through which tests capture
// the records and replace SVC_Sleep.
//
// KV_TRACE: a comma-separated list of "error", "flow", "detail", "all",
// "none" (any letter case), or a number (decimal, or hexadecimal with "0x").
// Unset: "error". KV_TRACE_FILE: the file that records are appended to;
// unset: standard error. Both are read once, at the first synchronisation.
#ifndef KV_PLATFORM_TRACE_CONTROL_H
#define KV_PLATFORM_TRACE_CONTROL_H

namespace cpci::trace_control {

// The flags that a KV_TRACE text stands for; null stands for "error". Words
// that are none of the above are passed over; `allKnown`, when given, tells
// whether there was none.
unsigned parseFlags(const char* text, bool* allKnown = nullptr);

// Uses `flags` from now on, for every entry, instead of KV_TRACE.
void setFlags(unsigned flags);
// Forgets the flags and the destination; the next synchronisation reads
// KV_TRACE and KV_TRACE_FILE again.
void reloadFromEnvironment();

// Receives each record: the function's name and the formatted text as the
// caller made it, before the escaping of the record line (a dump gives its
// caption and then one call per line of 16 bytes). While a sink is set
// nothing is written to the trace destination. Null restores it.
using RecordSink = void (*)(const char* function, const char* text, void* user);
void setSink(RecordSink sink, void* user);

// Replaces SVC_Sleep's sleep; null restores the real one.
using Sleeper = void (*)(int seconds);
void setSleeper(Sleeper sleeper);

}  // namespace cpci::trace_control

#endif  // KV_PLATFORM_TRACE_CONTROL_H
