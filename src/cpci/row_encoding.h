// SPDX-License-Identifier: Apache-2.0
// The pieces from which the library composes its buffered messages: encoded
// rows of attribute values, escaped attribute texts (request ids, subnodes)
// and decimal numbers. Values are escaped as value_encoding says.
//
// Every operation appends to a StringBuffer; a growth that fails leaves the
// buffer without text, which the caller tests before sending.
#ifndef KV_CPCI_ROW_ENCODING_H
#define KV_CPCI_ROW_ENCODING_H

#include <cstddef>
#include <cstdint>

#include "foundation/string_buffer.h"

namespace cpci {

// Appends one row: <in><al>, then <a v="..."/> for each of the `count`
// values in order (escaped in place; empty for a null value or a null
// array), then </al></in>.
void encodeRow(StringBuffer& buffer, const char* const* values, int count);

// The room `buffer` needs to take one more row of these values: its length
// plus 640, plus each non-null value's length plus 18. Escaping may need
// more; encodeRow then makes that room itself.
int64_t estimateRowSize(const StringBuffer& buffer, const char* const* values, int count);

// Makes room for one more row and appends it, as the data responses do:
// reserve(estimateRowSize(buffer, values, count)), at most the largest
// capacity, then encodeRow. Each value is read once for both. Sets
// `*estimate`. False, with nothing appended, when the room could not be made
// (the buffer is then without text); a row that does not fit leaves the
// buffer without text as well.
bool appendRow(StringBuffer& buffer, const char* const* values, int count, int64_t* estimate);

// Sets `*escaped` to a new malloc'ed copy of `value` with the six characters
// replaced by &amp; &lt; &gt; &quot; &apos; &#10;, which the caller frees;
// to null when the value (or a null value) needs no escaping. False, with
// `*escaped` null, only when a copy was needed and could not be made.
bool substituteEntries(const char* value, char** escaped);

// Appends `text` escaped by substituteEntries, or unchanged when it needs no
// escaping. False, with nothing appended, when the escaped copy could not
// be made.
bool appendAttributeText(StringBuffer& buffer, const char* text);

// Appends `value` in decimal, with its minus sign.
void appendDecimal(StringBuffer& buffer, int value);

// Appends a string literal, a message's tag, by its known length: no strlen.
template <size_t N>
void appendLiteral(StringBuffer& buffer, const char (&literal)[N]) {
  buffer.append(literal, static_cast<int32_t>(N - 1));
}

}  // namespace cpci

#endif  // KV_CPCI_ROW_ENCODING_H
