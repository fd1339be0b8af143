// SPDX-License-Identifier: Apache-2.0
// The encoding of one attribute value in the library's messages, the one
// place that knows it: the value's tags, and the XML escaping of its six
// characters & < > " ' and line feed as &amp; &lt; &gt; &quot; &apos; &#10;.
// Every other byte (carriage return, tab, bytes above 127) is written as it
// stands. The buffered rows (row_encoding), the streamed rows of cache text
// (cache_text_encoder), substituteEntries and the escaped attribute texts
// (ids, subnodes) all write through these functions.
//
// The writers take a place with room enough and hand back the place after
// what they wrote; they never allocate and cannot fail.
#ifndef KV_CPCI_VALUE_ENCODING_H
#define KV_CPCI_VALUE_ENCODING_H

#include <cstddef>
#include <cstring>

namespace cpci {

// The six characters, as a terminated text for strcspn and its kind.
// Aligned to 16 bytes: the C library's strcspn then loads the set in one
// piece on each of its calls, a row's dozen of them, instead of in two.
alignas(16) inline constexpr char kEscapedCharacters[] = "&<>\"'\n";
// The most bytes that one character of a value becomes.
inline constexpr size_t kLongestEntity = 6;

// The pieces of an encoded row: kRowOpen, then kValueOpen VALUE kValueClose
// for each value, then kRowClose.
inline constexpr char kRowOpen[] = "<in><al>";
inline constexpr char kValueOpen[] = "<a v=\"";
inline constexpr char kValueClose[] = "\"/>";
inline constexpr char kRowClose[] = "</al></in>";

// The length of a string literal.
template <size_t N>
constexpr size_t literalLength(const char (&)[N]) {
  return N - 1;
}

// Copies a string literal to `place` by its known length.
template <size_t N>
char* putLiteral(char* place, const char (&literal)[N]) {
  std::memcpy(place, literal, N - 1);
  return place + N - 1;
}

// True for the six characters.
bool isEscapedCharacter(char c);

// The length of the terminated value's first run without any of the six
// characters: its length when it holds none of them.
size_t plainRun(const char* value);

// The bytes that value[0, length) takes escaped.
size_t escapedLength(const char* value, size_t length);

// Writes value[0, length) escaped at `place`, which has room for
// escapedLength(value, length) bytes.
char* putEscaped(char* place, const char* value, size_t length);

}  // namespace cpci

#endif  // KV_CPCI_VALUE_ENCODING_H
