// SPDX-License-Identifier: Apache-2.0
// The file name rule on Windows: besides the separators, the characters
// that no file name may hold. A ':' would not fail but name an alternate
// data stream of the file before it; the wildcards and the others make the
// system fail later, with words that say nothing of the id.
#include "file_name.h"

#include <cstring>

namespace cpci::platform {

bool fitsInFileName(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f || std::strchr("/\\:*?|<>\"", c) != nullptr) return false;
  }
  return true;
}

}  // namespace cpci::platform
