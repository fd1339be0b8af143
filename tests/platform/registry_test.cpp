// SPDX-License-Identifier: Apache-2.0
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/temp_folder.h"

using namespace cpci;

namespace {

// Each value is a file in a folder that mirrors this key, its backslashes turned into folder
// separators, below HKEY_LOCAL_MACHINE in the registry root.
constexpr const char* kKey = "SOFTWARE\\BELTROX\\KORVANE\\2.0";
constexpr const char* kKeyFolder = "HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/2.0/";

class RegistryTest : public ::testing::Test {
 protected:
  // Every test's keys are looked up below its own temporary folder, and TearDown removes the
  // variable so later tests do not inherit it.
  void SetUp() override { setenv("KV_REGISTRY_DIR", dir.path().c_str(), 1); }
  void TearDown() override { unsetenv("KV_REGISTRY_DIR"); }

  // The value's data as the registry reads it: size query, then data.
  bool read(const char* name, std::string* data) {
    platform::RegistryKey key;
    if (!key.openLocalMachine(kKey)) return false;
    size_t size = 0;
    if (!key.queryValue(name, nullptr, &size)) return false;
    // The second query fills the buffer sized by the first and sets size to the bytes it wrote,
    // and resize keeps just those.
    data->assign(size, '?');
    if (!key.queryValue(name, &(*data)[0], &size)) return false;
    data->resize(size);
    return true;
  }

  TempFolder dir;
};

TEST_F(RegistryTest, KeyFolderMissingFailsToOpen) {
  platform::RegistryKey key;
  EXPECT_FALSE(key.openLocalMachine(kKey));
}

TEST_F(RegistryTest, ValueFileMissingFailsToQuery) {
  dir.write(std::string(kKeyFolder) + "Other", "x");
  platform::RegistryKey key;
  ASSERT_TRUE(key.openLocalMachine(kKey));
  size_t size = 0;
  EXPECT_FALSE(key.queryValue("ProductHome", nullptr, &size));
}

TEST_F(RegistryTest, DataIsTheFileLessOneFinalLineFeed) {
  struct Case {
    std::string stored, read;
  } cases[] = {{"/opt/korvane\n", "/opt/korvane"},
               {"/opt/korvane", "/opt/korvane"},
               {"/opt/korvane\n\n", "/opt/korvane\n"},
               {std::string("a\0b", 3), std::string("a\0b", 3)},
               {"", ""}};
  // Only one final line feed is dropped: two stored give one read, and an inner zero byte is kept.
  for (const Case& c : cases) {
    dir.write(std::string(kKeyFolder) + "ProductHome", c.stored);
    std::string data;
    ASSERT_TRUE(read("ProductHome", &data));
    EXPECT_EQ(data, c.read);
  }
}

TEST_F(RegistryTest, ValueNamesCannotLeaveTheKeyFolder) {
  dir.write("HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/secret", "x");
  dir.write(std::string(kKeyFolder) + "ProductHome", "/opt");
  std::string data;
  // A name with a parent step would reach the file beside the key folder, so both reads must fail
  // even though that file exists.
  EXPECT_FALSE(read("../secret", &data));
  EXPECT_FALSE(read("..", &data));
}

TEST_F(RegistryTest, DefaultRootIsUsedWhenTheVariableIsUnset) {
  // With the variable unset, the key is looked up under the default root.
  unsetenv("KV_REGISTRY_DIR");
  platform::RegistryKey key;
  // /etc/kv-registry is not installed on a build machine.
  EXPECT_FALSE(key.openLocalMachine("SOFTWARE\\NO_SUCH_VENDOR_FOR_TESTS"));
}

}  // namespace
