// SPDX-License-Identifier: Apache-2.0
// Whether the tests run under Wine rather than on Windows, for the few
// tests that Wine cannot carry out (see each skip's reason).
#ifndef KV_TESTS_SUPPORT_WINE_H
#define KV_TESTS_SUPPORT_WINE_H

#ifdef _WIN32
#include <windows.h>

inline bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

#endif  // KV_TESTS_SUPPORT_WINE_H
