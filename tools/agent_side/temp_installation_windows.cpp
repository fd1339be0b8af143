// SPDX-License-Identifier: Apache-2.0
// The registry of a temporary installation on Windows: the real value
// HKEY_LOCAL_MACHINE\SOFTWARE\BELTROX\KORVANE\2.0\ProductHome, which the
// collector reads. The machine has one such key, so installations that
// live at the same time share it: the last one laid out wins. Writing it
// needs an administrator on Windows; under Wine anyone may.
#include "agent_side/temp_installation.h"

#include <windows.h>

#include "agent_side/wide_text.h"

namespace {

const wchar_t kKorvaneKey[] = L"SOFTWARE\\BELTROX\\KORVANE\\2.0";

}  // namespace

void TempInstallation::setProductHome(const std::string& value) const {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKorvaneKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  std::wstring data = wideFromUtf8(value);
  RegSetValueExW(key, L"ProductHome", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void TempInstallation::removeProductHomeKey() const { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKorvaneKey); }

std::map<std::string, std::string> TempInstallation::collectorEnvironment(int port) const {
  return {{"CP_PORT", std::to_string(port)}, {"TOLVAR_HOME", tolvarHome}, {"KV_TRACE_FILE", traceFile}};
}
