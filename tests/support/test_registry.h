// SPDX-License-Identifier: Apache-2.0
// TestRegistry: a registry of the test's own, in which it sets the value
// that the collector reads the Korvane home from ("ProductHome" under
// HKEY_LOCAL_MACHINE\SOFTWARE\BELTROX\KORVANE\2.0). On Windows, while the
// object lives, HKEY_LOCAL_MACHINE of this process is a fresh volatile key
// under HKEY_CURRENT_USER (RegOverridePredefKey: no administrator needed);
// elsewhere KV_REGISTRY_DIR names a fresh folder of the file-backed registry.
#ifndef KV_TESTS_SUPPORT_TEST_REGISTRY_H
#define KV_TESTS_SUPPORT_TEST_REGISTRY_H

#include <string>

#include "support/temp_folder.h"

class TestRegistry {
 public:
  TestRegistry();
  ~TestRegistry();
  TestRegistry(const TestRegistry&) = delete;
  TestRegistry& operator=(const TestRegistry&) = delete;

  // Stores `data` as the ProductHome value, byte for byte (on Windows a
  // string value, REG_SZ, converted from the process's code page).
  void setProductHome(const std::string& data);
  // Creates the Korvane key with another value only.
  void setOtherValue();

 private:
  TempFolder folder_;
#ifdef _WIN32
  // The key that stands for HKEY_LOCAL_MACHINE, and its name under
  // HKEY_CURRENT_USER.
  void* root_ = nullptr;
  std::string name_;
#endif
};

#endif  // KV_TESTS_SUPPORT_TEST_REGISTRY_H
