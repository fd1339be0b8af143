// SPDX-License-Identifier: Apache-2.0
// Splitting one cache line into the fields of a row, in place.
#include "collector/cache_reader.h"

#include <cstring>

namespace kv_client {

namespace {

int heldWidth(int width) {
  if (width < 0) return 0;
  return width > kMaxFieldWidth ? kMaxFieldWidth : width;
}

// The last field: what remains of the line, without carriage returns and
// line feeds, up to `width` characters. Each run between them is moved up
// to the characters kept before it; a line's usual single line feed at its
// end moves nothing.
const char* takeLastField(char* rest, int width) {
  char* kept = rest;
  const char* from = rest;
  while (*from != '\0' && kept - rest < width) {
    size_t run = std::strcspn(from, "\r\n");
    size_t room = static_cast<size_t>(width - (kept - rest));
    size_t taken = run < room ? run : room;
    if (kept != from) std::memmove(kept, from, taken);
    kept += taken;
    from += run;
    if (*from != '\0') ++from;
  }
  *kept = '\0';
  return rest;
}

}  // namespace

int splitCacheLine(char* line, const int* widths, int columns, CacheFields* fields) {
  // Outside the contract's 2 to kMaxCacheColumns no line is a row; the bound
  // also shows the optimiser that `fields` is never written past its end.
  if (columns < 2 || columns > kMaxCacheColumns) return 0;
  // Each field ends at its ";", or earlier at its width: the terminator
  // written there lies before the next field, which the search goes on with.
  char* rest = line;
  int separators = 0;
  for (int column = 0; column < columns - 1; ++column) {
    fields->field[column] = "";
    char* separator = std::strchr(rest, ';');
    if (separator == nullptr) continue;
    int length = static_cast<int>(separator - rest);
    int width = heldWidth(widths[column]);
    rest[length < width ? length : width] = '\0';
    fields->field[column] = rest;
    rest = separator + 1;
    ++separators;
  }
  if (separators == 0) return 0;
  fields->field[columns - 1] = takeLastField(rest, heldWidth(widths[columns - 1]));
  return separators;
}

void shiftString(char* text, int position, int delta) {
  if (delta == 0) return;
  size_t tail = std::strlen(text + position) + 1;
  std::memmove(text + position + delta, text + position, tail);
}

}  // namespace kv_client
