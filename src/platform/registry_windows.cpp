// SPDX-License-Identifier: Apache-2.0
// The Windows registry, read with the ANSI calls: string data arrives in the
// process's code page (UTF-8 in this project's programs, see
// cmake/windows/utf8.manifest).
#include "registry.h"

#include <windows.h>

#include <cstdio>

namespace cpci::platform {

const char* registryRoot() { return nullptr; }

bool describeLocalMachineValue(const char* subKey, const char* name, char* out, size_t size) {
  int length = std::snprintf(out, size, "the value %s of HKEY_LOCAL_MACHINE\\%s", name, subKey);
  return length >= 0 && static_cast<size_t>(length) < size;
}

bool RegistryKey::openLocalMachine(const char* subKey) {
  close();
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  key_ = key;
  return true;
}

bool RegistryKey::queryValue(const char* name, char* data, size_t* size) const {
  if (key_ == nullptr || size == nullptr) return false;
  DWORD bytes = data == nullptr ? 0 : (*size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(*size));
  LONG rc = RegQueryValueExA(static_cast<HKEY>(key_), name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &bytes);
  if (rc != ERROR_SUCCESS) return false;
  *size = bytes;
  return true;
}

void RegistryKey::close() {
  if (key_ != nullptr) RegCloseKey(static_cast<HKEY>(key_));
  key_ = nullptr;
}

}  // namespace cpci::platform
