// SPDX-License-Identifier: Apache-2.0
// The escaping of attribute values: one table of the six characters and
// their entities, looked up a byte at a time.
#include "cpci/value_encoding.h"

namespace cpci {

namespace {

struct Entity {
  const char* text;
  size_t length;  // 0 for a byte that stays as it is
};

// Each byte's entity.
struct EntityTable {
  Entity of[256] = {};
  constexpr EntityTable() {
    of[static_cast<unsigned char>('&')] = {"&amp;", 5};
    of[static_cast<unsigned char>('<')] = {"&lt;", 4};
    of[static_cast<unsigned char>('>')] = {"&gt;", 4};
    of[static_cast<unsigned char>('"')] = {"&quot;", 6};
    of[static_cast<unsigned char>('\'')] = {"&apos;", 6};
    of[static_cast<unsigned char>('\n')] = {"&#10;", 5};
  }
};
constexpr EntityTable kEntities;

const Entity& entityOf(char c) { return kEntities.of[static_cast<unsigned char>(c)]; }

// The bytes that end a plain run: the six and the terminator.
struct RunEnds {
  bool at[256] = {};
  constexpr RunEnds() {
    at[0] = true;
    for (int c = 1; c < 256; ++c) at[c] = kEntities.of[c].length != 0;
  }
};
constexpr RunEnds kRunEnds;

// A value's first characters are looked at one by one, the rest by the C
// library's strcspn. Many values of a row are only a few characters long,
// and a call to strcspn costs more than a loop over them; for longer values
// it looks at many characters at a time. Six is what measured best on short
// rows without costing time on long ones.
constexpr size_t kLoopedCharacters = 6;

}  // namespace

bool isEscapedCharacter(char c) { return entityOf(c).length != 0; }

size_t plainRun(const char* value) {
  for (size_t i = 0; i < kLoopedCharacters; ++i) {
    if (kRunEnds.at[static_cast<unsigned char>(value[i])]) return i;
  }
  return kLoopedCharacters + std::strcspn(value + kLoopedCharacters, kEscapedCharacters);
}

size_t escapedLength(const char* value, size_t length) {
  size_t escaped = length;
  for (size_t i = 0; i < length; ++i) {
    size_t entity = entityOf(value[i]).length;
    if (entity != 0) escaped += entity - 1;
  }
  return escaped;
}

char* putEscaped(char* place, const char* value, size_t length) {
  const char* end = value + length;
  while (value < end) {
    const char* run = value;
    while (value < end && entityOf(*value).length == 0) ++value;
    std::memcpy(place, run, static_cast<size_t>(value - run));
    place += value - run;
    if (value == end) break;
    const Entity& entity = entityOf(*value++);
    std::memcpy(place, entity.text, entity.length);
    place += entity.length;
  }
  return place;
}

}  // namespace cpci
