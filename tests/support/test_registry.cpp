// SPDX-License-Identifier: Apache-2.0
#include "support/test_registry.h"

#include "support/test_environment.h"

#ifdef _WIN32
#include <windows.h>

#include <random>

namespace {

// The key path, relative to whatever root is passed in, under which both setters store their
// values.
constexpr const char* kKorvaneKey = "SOFTWARE\\BELTROX\\KORVANE\\2.0";

// Opens the key under `root`, creating it as volatile if it is absent; the handle is left open and
// each caller closes it after writing.
HKEY korvaneKey(void* root) {
  HKEY key = nullptr;
  RegCreateKeyExA(static_cast<HKEY>(root), kKorvaneKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                  &key, nullptr);
  return key;
}

}  // namespace

// The random suffix gives each test process a key of its own under HKEY_CURRENT_USER. If creating
// it fails, root_ stays null, no override is made, and the destructor does nothing.
TestRegistry::TestRegistry() {
  std::random_device seed;
  name_ = "Software\\kv_test_registry_" + std::to_string(seed());
  HKEY root = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &root, nullptr) != ERROR_SUCCESS) {
    return;
  }
  root_ = root;
  // From here on, every open of HKEY_LOCAL_MACHINE in this process lands in the fresh key.
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, root);
}

TestRegistry::~TestRegistry() {
  if (root_ == nullptr) return;
  // The override is removed before the key is closed and its tree deleted, so no open in this
  // process can reach the deleted key through HKEY_LOCAL_MACHINE.
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  RegCloseKey(static_cast<HKEY>(root_));
  RegDeleteTreeA(HKEY_CURRENT_USER, name_.c_str());
}

void TestRegistry::setProductHome(const std::string& data) {
  HKEY key = korvaneKey(root_);
  RegSetValueExA(key, "ProductHome", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                 static_cast<DWORD>(data.size()));
  RegCloseKey(key);
}

void TestRegistry::setOtherValue() {
  HKEY key = korvaneKey(root_);
  RegSetValueExA(key, "OtherValue", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 1);
  RegCloseKey(key);
}

#else

namespace {
// Each value is a file named by this prefix plus the value name inside folder_, e.g.
// ".../2.0/ProductHome".
constexpr const char* kKorvaneFolder = "HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/2.0/";
}  // namespace

// The file-backed registry takes its root from KV_REGISTRY_DIR, so pointing it at folder_ lets the
// setters' files stand in for the registry.
TestRegistry::TestRegistry() { setEnvironment("KV_REGISTRY_DIR", folder_.path()); }

TestRegistry::~TestRegistry() { unsetEnvironment("KV_REGISTRY_DIR"); }

void TestRegistry::setProductHome(const std::string& data) {
  folder_.write(std::string(kKorvaneFolder) + "ProductHome", data);
}

void TestRegistry::setOtherValue() { folder_.write(std::string(kKorvaneFolder) + "OtherValue", "x"); }

#endif
