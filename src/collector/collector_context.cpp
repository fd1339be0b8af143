// SPDX-License-Identifier: Apache-2.0
// Bounded texts of the collector context: stored filter values and formed
// paths never run past their fixed room.
#include "collector/collector_context.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kv_client {

void storeValue(char* field, size_t size, const char* value) {
  if (value == nullptr) value = "";
  size_t length = strnlen(value, size - 1);
  std::memcpy(field, value, length);
  field[length] = '\0';
}

bool formText(char* out, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(out, size, format, arguments);
  va_end(arguments);
  if (length >= 0 && static_cast<size_t>(length) < size) return true;
  out[0] = '\0';
  return false;
}

bool joinText(char* out, size_t size, std::initializer_list<const char*> parts) {
  size_t used = 0;
  for (const char* part : parts) {
    size_t length = std::strlen(part);
    if (length >= size - used) {
      out[0] = '\0';
      return false;
    }
    std::memcpy(out + used, part, length);
    used += length;
  }
  out[used] = '\0';
  return true;
}

}  // namespace kv_client
