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
// line feeds, up to `width` characters.
void takeLastField(const char* rest, int width, char* field) {
  int taken = 0;
  for (const char* p = rest; *p != '\0' && taken < width; ++p) {
    if (*p == '\r' || *p == '\n') continue;
    field[taken++] = *p;
  }
  field[taken] = '\0';
}

}  // namespace

int splitCacheLine(char* line, const int* widths, int columns, CacheFields* fields) {
  // Outside the contract's 2 to kMaxCacheColumns no line is a row; the bound
  // also shows the optimiser that `fields` is never written past its end.
  if (columns < 2 || columns > kMaxCacheColumns) return 0;
  for (int column = 0; column < columns; ++column) fields->field[column][0] = '\0';
  int separators = 0;
  for (int column = 0; column < columns - 1; ++column) {
    const char* separator = std::strchr(line, ';');
    if (separator == nullptr) continue;
    int length = static_cast<int>(separator - line);
    int kept = length < heldWidth(widths[column]) ? length : heldWidth(widths[column]);
    std::memcpy(fields->field[column], line, kept);
    fields->field[column][kept] = '\0';
    shiftString(line, length + 1, -(length + 1));
    ++separators;
  }
  if (separators == 0) return 0;
  takeLastField(line, heldWidth(widths[columns - 1]), fields->field[columns - 1]);
  return separators;
}

void shiftString(char* text, int position, int delta) {
  if (delta == 0) return;
  size_t tail = std::strlen(text + position) + 1;
  std::memmove(text + position + delta, text + position, tail);
}

}  // namespace kv_client
