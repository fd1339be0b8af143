// SPDX-License-Identifier: Apache-2.0
// KV_PRINTF_FORMAT(string, first): marks a function whose argument number
// `string` is a printf format for the arguments from number `first` on, so
// that the compiler checks every call. The formats are C99's (%zu, %lld) in
// every build: with mingw-w64 the C99 printf family is used
// (__USE_MINGW_ANSI_STDIO), whose checks are "gnu_printf" there, "printf"
// meaning the Microsoft runtime's.
#ifndef KV_FOUNDATION_PRINTF_FORMAT_H
#define KV_FOUNDATION_PRINTF_FORMAT_H

#ifdef __MINGW32__
#define KV_PRINTF_FORMAT(string, first) __attribute__((format(gnu_printf, string, first)))
#else
#define KV_PRINTF_FORMAT(string, first) __attribute__((format(printf, string, first)))
#endif

#endif  // KV_FOUNDATION_PRINTF_FORMAT_H
