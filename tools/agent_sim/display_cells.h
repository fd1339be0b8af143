// SPDX-License-Identifier: Apache-2.0
// UTF-8 text as a terminal shows it: where each character begins and ends,
// and how many cells of the screen it takes. Wide characters (the East
// Asian wide and fullwidth forms, most emoji) take two cells; characters
// that only combine with the one before them (combining marks, zero-width
// joiners, variation selectors) take none; every other character one. The
// tables hold the ranges that matter for the columns of a report, not every
// corner of the Unicode database.
#ifndef KV_TOOLS_AGENT_SIM_DISPLAY_CELLS_H
#define KV_TOOLS_AGENT_SIM_DISPLAY_CELLS_H

#include <cstddef>
#include <string>

// The length in bytes (1 to 4) of the well-formed UTF-8 character at `at`,
// with its code point in `*codePoint`; 0 when the bytes there are not one
// (a stray continuation byte, an overlong form, a surrogate, a value beyond
// U+10FFFF, a character cut off by the end), and for `at` at the end.
size_t decodeCharacter(const std::string& text, size_t at, char32_t* codePoint);

// The cells that a code point takes: 0, 1 or 2.
int characterCells(char32_t codePoint);

// The cells that `text` takes; each byte that is not part of a well-formed
// character counts one.
size_t displayCells(const std::string& text);

#endif  // KV_TOOLS_AGENT_SIM_DISPLAY_CELLS_H
