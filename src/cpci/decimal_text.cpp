// SPDX-License-Identifier: Apache-2.0
// Saturating decimal reading for the library's environment variables.
#include "cpci/decimal_text.h"

#include <cctype>
#include <cstdint>

namespace cpci {

namespace {

// Clamping to 2^40 after each digit keeps value * 10 + 9 far from int64 overflow, yet the clamped
// value stays above both 65535 and INT32_MAX, so the range checks below still reject it.
constexpr int64_t kSaturation = int64_t{1} << 40;

}  // namespace

int64_t readDecimal(const char* text) {
  if (text == nullptr) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + (*text - '0');
    if (value > kSaturation) value = kSaturation;
  }
  return negative ? -value : value;
}

int portFromText(const char* text) {
  int64_t value = readDecimal(text);
  return value < 0 || value > 65535 ? 0 : static_cast<int>(value);
}

int rowBufferSizeFromText(const char* text, int unset) {
  int size = unset;
  if (text != nullptr) {
    int64_t value = readDecimal(text);
    // A text such as "-5" passes here as -5 and is then raised to kMinimumRowBufferSize; a text
    // without digits gives 0 and is raised the same way.
    size = value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
  }
  return size < kMinimumRowBufferSize ? kMinimumRowBufferSize : size;
}

}  // namespace cpci
