// SPDX-License-Identifier: Apache-2.0
// The single-pass encoder of cache text. A sixteen-byte piece of a line is
// compared with every byte that means something to the walk (";", line
// feed, NUL, carriage return and the six escaped characters) at once, with
// the compiler's vector operations; the bits of the matches are then taken
// in order. Fields with none of them are copied as they stand, sixteen bytes
// at a time.
#include "cpci/cache_text_encoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cpci/value_encoding.h"

namespace {

constexpr int kWidestField = 1023;

typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// One bit for each byte of `matches` (0 or 0xFF each): bit i for byte i.
uint32_t bitsOf(const void* matches) {
  uint64_t low;
  uint64_t high;
  std::memcpy(&low, matches, 8);
  std::memcpy(&high, static_cast<const char*>(matches) + 8, 8);
  // The top bit of each byte, gathered into the top byte by one multiply.
  constexpr uint64_t kTopBits = 0x8080808080808080u;
  constexpr uint64_t kGather = 0x0002040810204081u;
  return static_cast<uint32_t>(((low & kTopBits) * kGather) >> 56) |
         static_cast<uint32_t>(((high & kTopBits) * kGather) >> 56) << 8;
}

// The bytes equal to one of the six escaped characters.
template <size_t... I>
auto escapedBytes(Bytes16 bytes, std::index_sequence<I...>) {
  return ((bytes == static_cast<unsigned char>(kEscapedCharacters[I])) | ...);
}

// The bytes of p[0, 16) that mean something to the walk of a line.
uint32_t markedBytes(const char* p) {
  Bytes16 bytes;
  std::memcpy(&bytes, p, 16);
  auto matches = (bytes == ';') | (bytes == '\n') | (bytes == '\0') | (bytes == '\r') |
                 escapedBytes(bytes, std::make_index_sequence<kEscapedCharacterCount>());
  return bitsOf(&matches);
}

// Copies `length` bytes in sixteen-byte pieces, writing and reading up to
// fifteen bytes past them.
char* copyPadded(char* place, const char* from, size_t length) {
  for (size_t i = 0; i < length; i += 16) std::memcpy(place + i, from + i, 16);
  return place + length;
}

// Fills a sixteen-byte piece with `first` then `second`; their length.
template <size_t N, size_t M>
size_t joinPieces(char (&piece)[16], const char (&first)[N], const char (&second)[M]) {
  static_assert(N - 1 + M - 1 <= 16, "a fixed piece of a row fits sixteen bytes");
  putLiteral(putLiteral(piece, first), second);
  return N - 1 + M - 1;
}

}  // namespace

CacheTextEncoder::~CacheTextEncoder() { std::free(rowEnd_); }

int CacheTextEncoder::configure(const CPCacheLayout& layout) {
  if (layout.columns < 2 || layout.columns > CP_MAX_CACHE_COLUMNS || layout.widths == nullptr ||
      layout.trailingCount < 0 || (layout.trailingCount > 0 && layout.trailingValues == nullptr)) {
    return CP_ERR_ARGUMENT;
  }
  lastColumn_ = layout.columns - 1;
  for (int column = 0; column < layout.columns; ++column) {
    int width = layout.widths[column];
    widths_[column] = width < 0 ? 0 : width > kWidestField ? kWidestField : width;
  }
  rowStartLength_ = joinPieces(rowStart_, kRowOpen, kValueOpen);
  betweenValuesLength_ = joinPieces(betweenValues_, kValueClose, kValueOpen);
  size_t length = literalLength(kValueClose) + literalLength(kRowClose);
  for (int i = 0; i < layout.trailingCount; ++i) {
    const char* value = layout.trailingValues[i] != nullptr ? layout.trailingValues[i] : "";
    length += literalLength(kValueOpen) + escapedLength(value, std::strlen(value)) + literalLength(kValueClose);
  }
  std::free(rowEnd_);
  rowEnd_ = static_cast<char*>(std::malloc(length + 16));
  if (rowEnd_ == nullptr) return CP_ERR_NO_MEMORY;
  char* place = putLiteral(rowEnd_, kValueClose);
  for (int i = 0; i < layout.trailingCount; ++i) {
    const char* value = layout.trailingValues[i] != nullptr ? layout.trailingValues[i] : "";
    place = putLiteral(place, kValueOpen);
    place = putEscaped(place, value, std::strlen(value));
    place = putLiteral(place, kValueClose);
  }
  putLiteral(place, kRowClose);
  rowEndLength_ = length;
  lineCut_ = layout.lineCut;
  context_ = layout.context;
  return CP_OK;
}

size_t CacheTextEncoder::rowBound(size_t lineBytes) const {
  return rowStartLength_ + lineBytes * kLongestEntity + static_cast<size_t>(lastColumn_) * betweenValuesLength_ +
         rowEndLength_;
}

const char* CacheTextEncoder::encode(const char* from, const char* end, bool atEnd, const char* outStop, char** out) {
  const char* line = from;
  while (line < end && *out <= outStop) {
    const char* next = encodeLine(line, end, atEnd, out);
    if (next == nullptr) break;
    line = next;
  }
  return line;
}

// `marked`: the field holds one of the six characters or a carriage return
// (before or after its width); such a field takes the escaping way.
char* CacheTextEncoder::putField(char* place, const char* from, size_t length, bool marked) const {
  return marked ? putEscaped(place, from, length) : copyPadded(place, from, length);
}

// The last field without its carriage returns, cut to its width after they
// are dropped.
char* CacheTextEncoder::putLastField(char* place, const char* from, const char* to, bool marked) const {
  size_t room = static_cast<size_t>(widths_[lastColumn_]);
  if (!marked) {
    size_t length = static_cast<size_t>(to - from);
    return copyPadded(place, from, length < room ? length : room);
  }
  while (from < to && room > 0) {
    const void* carriageReturn = std::memchr(from, '\r', static_cast<size_t>(to - from));
    const char* runEnd = carriageReturn != nullptr ? static_cast<const char*>(carriageReturn) : to;
    size_t run = static_cast<size_t>(runEnd - from);
    size_t taken = run < room ? run : room;
    place = putEscaped(place, from, taken);
    room -= taken;
    from = runEnd + (runEnd < to ? 1 : 0);
  }
  return place;
}

const char* CacheTextEncoder::encodeLine(const char* line, const char* end, bool atEnd, char** out) {
  size_t available = static_cast<size_t>(end - line);
  const char* limit = line + (available < kLongestLine ? available : kLongestLine);
  // Without a line feed before `limit`, the line may go on in text to come.
  bool mayGoOn = !atEnd && available < kLongestLine;
  // The row is written as the walk goes, and forgotten (*out left as it
  // was) when the line turns out to be no row or not yet whole.
  char* place = copyPadded(*out, rowStart_, rowStartLength_);
  int column = 0;
  const char* field = line;
  bool marked = false;
  const char* textEnd = limit;  // where the line's text ends: its line feed or first NUL
  const char* lineEnd = nullptr;
  for (const char* piece = line; piece < limit && lineEnd == nullptr; piece += 16) {
    uint32_t bits = markedBytes(piece);
    if (limit - piece < 16) bits &= (1u << (limit - piece)) - 1;
    for (; bits != 0; bits &= bits - 1) {
      const char* at = piece + __builtin_ctz(bits);
      char c = *at;
      if (c == ';') {
        // Past the last separator a ";" is text of the last field.
        if (column == lastColumn_) continue;
        size_t length = static_cast<size_t>(at - field);
        size_t width = static_cast<size_t>(widths_[column]);
        place = putField(place, field, length < width ? length : width, marked);
        place = copyPadded(place, betweenValues_, betweenValuesLength_);
        ++column;
        field = at + 1;
        marked = false;
      } else if (c == '\n') {
        textEnd = at;
        lineEnd = at + 1;
        break;
      } else if (c == '\0') {
        textEnd = at;
        const void* lineFeed = std::memchr(at + 1, '\n', static_cast<size_t>(limit - at - 1));
        lineEnd = lineFeed != nullptr ? static_cast<const char*>(lineFeed) + 1 : limit;
        if (lineFeed == nullptr && mayGoOn) return nullptr;
        break;
      } else {
        marked = true;
      }
    }
  }
  if (lineEnd == nullptr) {
    if (mayGoOn) return nullptr;
    lineEnd = limit;
  }
  if (lineCut_ != nullptr) lineCut_(line, static_cast<size_t>(lineEnd - line), context_);
  if (column == 0) return lineEnd;
  for (; column < lastColumn_; ++column) place = copyPadded(place, betweenValues_, betweenValuesLength_);
  place = putLastField(place, field, textEnd, marked);
  *out = copyPadded(place, rowEnd_, rowEndLength_);
  return lineEnd;
}
