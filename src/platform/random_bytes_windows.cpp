// SPDX-License-Identifier: Apache-2.0
// Random bytes on Windows: the system's preferred generator.
#include "random_bytes.h"

#include <windows.h>
#include <bcrypt.h>

namespace cpci::platform {

bool randomBytes(void* buffer, size_t length) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    ULONG chunk = length > 0x7fffffff ? 0x7fffffff : static_cast<ULONG>(length);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    bytes += chunk;
    length -= chunk;
  }
  return true;
}

}  // namespace cpci::platform
