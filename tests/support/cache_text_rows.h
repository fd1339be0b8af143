// SPDX-License-Identifier: Apache-2.0
// The rows of cache text (cpci.h, CPCacheLayout) found the plain way, one
// rule at a time, for the tests and the fuzzer that hold the one-pass
// encoder of streamed responses against the buffered calls, and those
// rows set with the buffered calls: lines read as
// fgets reads them (up to a line feed, at most 4095 bytes), each line's text
// up to its first NUL, fields cut at the separators and to their widths.
#ifndef KV_TESTS_SUPPORT_CACHE_TEXT_ROWS_H
#define KV_TESTS_SUPPORT_CACHE_TEXT_ROWS_H

#include <string>
#include <vector>

// The fields of each line that is a row, one column per width.
std::vector<std::vector<std::string>> cacheTextRows(const std::string& text, const std::vector<int>& widths);

// Sets each of `rows`, with `trailing` after its fields, as a row of the
// open request `id` with the buffered call cp_SetAttributeValues: 0, or the
// first call's failure (the rows after it are not set).
int setBufferedRows(const std::vector<std::vector<std::string>>& rows, const std::vector<const char*>& trailing,
                    const char* id);

// A text with every case the line format has: each escaped character, CR in
// early and last fields, NUL bytes, empty lines and bare separators, too few
// and too many fields, fields longer than their widths, UTF-8 sequences that
// a width cuts, lines longer than 4095 bytes cut around a separator, and a
// last line without a line feed.
std::string cacheTextEdgeCases();

#endif  // KV_TESTS_SUPPORT_CACHE_TEXT_ROWS_H
