// SPDX-License-Identifier: Apache-2.0
// The Windows registry, read with the ANSI calls: string data arrives in the
// process's code page (UTF-8 in this project's programs, see
// cmake/windows/utf8.manifest).
#include "registry.h"

#include <windows.h>

#include <cstdio>

#include "system_error.h"

namespace cpci::platform {

// Null tells callers that the system's own registry is used.
const char* registryRoot() { return nullptr; }

bool describeLocalMachineValue(const char* subKey, const char* name, char* out, size_t size) {
  // The value is named by its registry path; false when the text is cut to fit `size`.
  int length = std::snprintf(out, size, "the value %s of HKEY_LOCAL_MACHINE\\%s", name, subKey);
  return length >= 0 && static_cast<size_t>(length) < size;
}

bool describeLocalMachineKey(const char* subKey, char* out, size_t size) {
  int length = std::snprintf(out, size, "HKEY_LOCAL_MACHINE\\%s", subKey);
  return length >= 0 && static_cast<size_t>(length) < size;
}

bool RegistryKey::openLocalMachine(const char* subKey) {
  close();
  failure_[0] = '\0';
  HKEY key = nullptr;
  // The ANSI call takes subKey with its backslashes as given; on failure key stays unowned here.
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) {
    // The system's error code is put into words in failure_.
    describeSystemError(static_cast<unsigned long>(rc), failure_, sizeof failure_);
    return false;
  }
  key_ = key;
  return true;
}

bool RegistryKey::queryValue(const char* name, char* data, size_t* size) const {
  failure_[0] = '\0';
  if (key_ == nullptr || size == nullptr) {
    describeSystemError(ERROR_INVALID_PARAMETER, failure_, sizeof failure_);
    return false;
  }
  // With data null, bytes 0 asks only for the size; a *size above MAXDWORD is clamped, since the
  // call takes a DWORD.
  DWORD bytes = data == nullptr ? 0 : (*size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(*size));
  // Data larger than `bytes` makes the call fail, and so queryValue.
  LONG rc = RegQueryValueExA(static_cast<HKEY>(key_), name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &bytes);
  if (rc != ERROR_SUCCESS) {
    describeSystemError(static_cast<unsigned long>(rc), failure_, sizeof failure_);
    return false;
  }
  *size = bytes;
  return true;
}

void RegistryKey::close() {
  // Only an open handle is closed, so repeated calls and the destructor do no harm.
  if (key_ != nullptr) RegCloseKey(static_cast<HKEY>(key_));
  key_ = nullptr;
}

}  // namespace cpci::platform
