// SPDX-License-Identifier: Apache-2.0
// The single-pass encoder of cache text. A sixteen-byte piece of a line is
// compared at once, with the compiler's vector operations, against every
// byte that may mean something to the walk: ";", line feed, NUL, carriage
// return and the six escaped characters, taken as three ranges of byte
// values that hold them (and a few bytes more, which the walk then passes
// over). The bits of the matches of two such pieces are taken in order.
// Fields with none of them are copied as they stand, sixteen bytes at a
// time.
#include "cpci/cache_text_encoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cpci/value_encoding.h"

namespace cpci {

namespace {

constexpr int kWidestField = 1023;

typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// The ranges of byte values that the walk looks at: the control bytes up to
// carriage return (NUL and line feed among them), " to ' (double quote,
// ampersand, apostrophe), and ; to > (";", "<", ">").
constexpr unsigned char kLowControl = '\r';
constexpr unsigned char kQuotesFirst = '"';
constexpr unsigned char kQuotesLast = '\'';
constexpr unsigned char kAnglesFirst = ';';
constexpr unsigned char kAnglesLast = '>';

constexpr bool looked(unsigned char c) {
  return c <= kLowControl || (c >= kQuotesFirst && c <= kQuotesLast) || (c >= kAnglesFirst && c <= kAnglesLast);
}

constexpr bool everyEscapedCharacterLooked() {
  for (const char* c = kEscapedCharacters; *c != '\0'; ++c) {
    if (!looked(static_cast<unsigned char>(*c))) return false;
  }
  return true;
}
static_assert(everyEscapedCharacterLooked(), "the walk looks at every character that values escape");

// One bit for each byte of `matches` (0 or 0xFF each): bit i for byte i.
uint32_t bitsOf(const void* matches) {
#if defined(__SSE2__)
  __m128i bytes;
  std::memcpy(&bytes, matches, 16);
  return static_cast<uint32_t>(_mm_movemask_epi8(bytes));
#else
  uint64_t low;
  uint64_t high;
  std::memcpy(&low, matches, 8);
  std::memcpy(&high, static_cast<const char*>(matches) + 8, 8);
  // The top bit of each byte, gathered into the top byte by one multiply.
  constexpr uint64_t kTopBits = 0x8080808080808080u;
  constexpr uint64_t kGather = 0x0002040810204081u;
  return static_cast<uint32_t>(((low & kTopBits) * kGather) >> 56) |
         static_cast<uint32_t>(((high & kTopBits) * kGather) >> 56) << 8;
#endif
}

// The bytes of p[0, 16) that the walk looks at.
uint32_t lookedBytes16(const char* p) {
  Bytes16 bytes;
  std::memcpy(&bytes, p, 16);
  auto matches = (bytes <= kLowControl) | ((bytes - kQuotesFirst) <= (kQuotesLast - kQuotesFirst)) |
                 ((bytes - kAnglesFirst) <= (kAnglesLast - kAnglesFirst));
  return bitsOf(&matches);
}

// The walk takes a line thirty-two bytes at a time: a short row's dozen
// fields then take four or five steps.
constexpr int kStep = 32;

// The bytes of p[0, kStep) that the walk looks at.
uint32_t lookedBytes(const char* p) { return lookedBytes16(p) | lookedBytes16(p + 16) << 16; }

// Copies `length` bytes in sixteen-byte pieces, writing and reading up to
// fifteen bytes past them (sixteen for none).
char* copyPadded(char* place, const char* from, size_t length) {
  std::memcpy(place, from, 16);
  for (size_t i = 16; i < length; i += 16) std::memcpy(place + i, from + i, 16);
  return place + length;
}

// A fixed piece of a row, padded to sixteen bytes.
struct Piece {
  char bytes[16];
  size_t length;
};

template <size_t N, size_t M>
constexpr Piece joined(const char (&first)[N], const char (&second)[M]) {
  static_assert(N - 1 + M - 1 <= 16, "a fixed piece of a row fits sixteen bytes");
  Piece piece{};
  for (size_t i = 0; i + 1 < N; ++i) piece.bytes[piece.length++] = first[i];
  for (size_t i = 0; i + 1 < M; ++i) piece.bytes[piece.length++] = second[i];
  return piece;
}

// A row's opening with its first value's, and the pieces between two values.
constexpr Piece kRowStart = joined(kRowOpen, kValueOpen);
constexpr Piece kBetweenValues = joined(kValueClose, kValueOpen);

char* putPiece(char* place, const Piece& piece) {
  std::memcpy(place, piece.bytes, 16);
  return place + piece.length;
}

// A field before the last; `marked`: it holds one of the six characters or a
// carriage return (before or after its width), and takes the escaping way.
char* putField(char* place, const char* from, size_t length, bool marked) {
  return marked ? putEscaped(place, from, length) : copyPadded(place, from, length);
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
  return kRowStart.length + lineBytes * kLongestEntity + static_cast<size_t>(lastColumn_) * kBetweenValues.length +
         rowEndLength_;
}

char* CacheTextEncoder::encode(char* from, const char* end, bool atEnd, const char* outStop, char** out) {
  char* line = from;
  while (line < end && *out <= outStop) {
    size_t taken = encodeLine(line, end, atEnd, out);
    if (taken == 0) break;
    line += taken;
  }
  return line;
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

size_t CacheTextEncoder::encodeLine(char* line, const char* end, bool atEnd, char** out) {
  size_t available = static_cast<size_t>(end - line);
  char* limit = line + (available < kLongestLine ? available : kLongestLine);
  // Without a line feed before `limit`, the line may go on in text to come.
  bool mayGoOn = !atEnd && available < kLongestLine;
  // A line feed put at `limit` ends the walk there, so that it needs no
  // other bound; the byte it covers is put back after the walk.
  char covered = *limit;
  *limit = '\n';
  // The row is written as the walk goes, and forgotten (*out left as it
  // was) when the line turns out to be no row or not yet whole.
  char* place = putPiece(*out, kRowStart);
  const int lastColumn = lastColumn_;
  int column = 0;
  const char* field = line;
  bool marked = false;
  const char* textEnd = nullptr;  // where the text ends: at the line feed, the first NUL or `limit`
  const char* lineEnd = nullptr;  // after the line's own line feed; null while none was found
  for (const char* piece = line; textEnd == nullptr; piece += kStep) {
    for (uint32_t bits = lookedBytes(piece); bits != 0; bits &= bits - 1) {
      const char* at = piece + __builtin_ctz(bits);
      char c = *at;
      if (c == ';') {
        // Past the last separator a ";" is text of the last field.
        if (column == lastColumn) continue;
        size_t length = static_cast<size_t>(at - field);
        size_t width = static_cast<size_t>(widths_[column]);
        place = putField(place, field, length < width ? length : width, marked);
        place = putPiece(place, kBetweenValues);
        ++column;
        field = at + 1;
        marked = false;
      } else if (c == '\n') {
        textEnd = at;
        if (at < limit) lineEnd = at + 1;
        break;
      } else if (c == '\0') {
        textEnd = at;
        const void* lineFeed = std::memchr(at + 1, '\n', static_cast<size_t>(limit - at - 1));
        if (lineFeed != nullptr) lineEnd = static_cast<const char*>(lineFeed) + 1;
        break;
      } else if (c == '\r' || isEscapedCharacter(c)) {
        marked = true;
      }
    }
  }
  *limit = covered;
  if (lineEnd == nullptr) {
    if (mayGoOn) return 0;
    lineEnd = limit;
  }
  size_t length = static_cast<size_t>(lineEnd - line);
  if (lineCut_ != nullptr) lineCut_(line, length, context_);
  if (column == 0) return length;
  for (; column < lastColumn; ++column) place = putPiece(place, kBetweenValues);
  place = putLastField(place, field, textEnd, marked);
  *out = copyPadded(place, rowEnd_, rowEndLength_);
  return length;
}

}  // namespace cpci
