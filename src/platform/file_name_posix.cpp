// SPDX-License-Identifier: Apache-2.0
// The file name rule on POSIX: any byte but the separator and NUL may stand
// in a name. The backslash is refused as well, as the collector has always
// refused it, so that an id means the same file on every system.
#include "file_name.h"

#include <cstring>

namespace cpci::platform {

bool fitsInFileName(const char* text) { return std::strpbrk(text, "/\\") == nullptr; }

}  // namespace cpci::platform
