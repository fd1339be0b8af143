// SPDX-License-Identifier: Apache-2.0
// Quoting a value as one shell word, for the fixes that the setup check
// prints (see shell_word.h).
#include "collector/shell_word.h"

#include <cstring>

namespace kv_client {

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool hasControl(const char* value) {
  for (const char* p = value; *p != '\0'; ++p) {
    if (isControl(static_cast<unsigned char>(*p))) return true;
  }
  return false;
}

// Appends to a fixed area, remembering whether everything fitted.
class WordWriter {
 public:
  WordWriter(char* out, size_t size) : out_(out), size_(size) {}
  void put(const char* text) {
    for (; *text != '\0'; ++text) put(*text);
  }
  void put(char c) {
    if (used_ + 1 >= size_) {
      fits_ = false;
      return;
    }
    out_[used_++] = c;
  }
  // Terminates the word; false when some of it did not fit.
  bool finish() {
    if (size_ > 0) out_[used_ < size_ ? used_ : size_ - 1] = '\0';
    return fits_;
  }

 private:
  char* out_;
  size_t size_;
  size_t used_ = 0;
  bool fits_ = true;
};

void quoteSingle(const char* value, WordWriter& word) {
  word.put('\'');
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p == '\'') {
      word.put("'\\''");
    } else {
      word.put(*p);
    }
  }
  word.put('\'');
}

void quoteDollarSingle(const char* value, WordWriter& word) {
  static const char kHexDigits[] = "0123456789abcdef";
  word.put("$'");
  for (const char* p = value; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '\n') {
      word.put("\\n");
    } else if (c == '\r') {
      word.put("\\r");
    } else if (isControl(c)) {
      word.put("\\x");
      word.put(kHexDigits[c >> 4]);
      word.put(kHexDigits[c & 0xf]);
    } else {
      if (c == '\\' || c == '\'') word.put('\\');
      word.put(*p);
    }
  }
  word.put('\'');
}

// A program's arguments are split by the C runtime's rules, by which
// backslashes right before a double quote escape it: that run of them is
// doubled wherever a quote closes (a folder's final separator, before ^%).
// cmd expands %NAME% even inside quotes, but a lone "%" never: only a
// value with two or more is broken up.
void quoteCmd(const char* value, WordWriter& word) {
  const char* firstPercent = std::strchr(value, '%');
  bool mayExpand = firstPercent != nullptr && std::strchr(firstPercent + 1, '%') != nullptr;
  size_t backslashes = 0;
  auto closeQuote = [&word, &backslashes]() {
    for (; backslashes > 0; --backslashes) word.put('\\');
    word.put('"');
  };
  word.put('"');
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p == '%' && mayExpand) {
      closeQuote();
      word.put("^%\"");
      continue;
    }
    backslashes = *p == '\\' ? backslashes + 1 : 0;
    word.put(*p);
  }
  closeQuote();
}

}  // namespace

bool quoteShellWord(const char* value, Shell shell, char* out, size_t size) {
  const char* empty = shell == Shell::kPosix ? "''" : "\"\"";
  WordWriter word(out, size);
  bool possible = shell == Shell::kPosix || (std::strchr(value, '"') == nullptr && !hasControl(value));
  if (possible) {
    if (shell == Shell::kCmd) {
      quoteCmd(value, word);
    } else if (hasControl(value)) {
      quoteDollarSingle(value, word);
    } else {
      quoteSingle(value, word);
    }
    if (word.finish()) return true;
  }
  WordWriter emptyWord(out, size);
  emptyWord.put(empty);
  emptyWord.finish();
  return false;
}

}  // namespace kv_client
