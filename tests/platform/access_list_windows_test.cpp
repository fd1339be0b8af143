// SPDX-License-Identifier: Apache-2.0
// Whose rights in a security descriptor make a file or folder changeable by
// others: rights to write or delete for any account but this user, the
// system, the administrators, the installer service and CREATOR OWNER; no
// access list at all; another owner. Descriptors are made from their text
// form, so that every kind of entry is judged here, also where a file
// system (Wine's) keeps only what a Unix mode can say.
#include "platform/access_list.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>

using namespace cpci;

namespace {

constexpr const char* kUser = "S-1-5-21-1-2-3-1001";
constexpr const char* kOtherUser = "S-1-5-21-1-2-3-1002";

struct Case {
  std::string descriptor;  // in SDDL
  const char* named;       // what `who` names; null when nobody else may change it
};

TEST(AccessListWindowsTest, WhoElseMayWriteOrDelete) {
  const std::string user = kUser;
  const Case cases[] = {
      // Read and execute for all, full control for the trusted.
      {"O:BAD:P(A;;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;WD)(A;;0x1200a9;;;BU)(A;;0x1200a9;;;AU)", nullptr},
      {"O:" + user + "D:(A;;FA;;;" + user + ")", nullptr},
      {"O:BAD:(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)", nullptr},
      // Passed on to what a folder will hold, not the folder's own.
      {"O:BAD:(A;OICIIO;FA;;;AU)(A;OICIIO;GA;;;CO)", nullptr},
      // An entry that denies gives no right.
      {"O:BAD:(D;;FA;;;WD)", nullptr},
      // An empty access list lets nobody in.
      {"O:BAD:", nullptr},
      // Each right that changes the file or folder, for each of the groups
      // every user belongs to.
      {"O:BAD:(A;;0x2;;;BU)", "Users"},                  // write data, add a file
      {"O:BAD:(A;;0x4;;;AU)", "Authenticated Users"},    // append data, add a folder
      {"O:BAD:(A;;0x40;;;WD)", "Everyone"},              // delete an entry
      {"O:BAD:(A;;SD;;;WD)", "Everyone"},                // delete it
      {"O:BAD:(A;;WD;;;BU)", "Users"},                   // change the access list
      {"O:BAD:(A;;WO;;;AU)", "Authenticated Users"},     // take it over
      {"O:BAD:(A;;GW;;;WD)", "Everyone"},
      {"O:BAD:(A;;GA;;;BU)", "Users"},
      {"O:BAD:(A;CI;0x1301bf;;;AU)", "Authenticated Users"},  // modify, for the folder and its subfolders
      {"O:BAD:(A;;FA;;;" + std::string(kOtherUser) + ")", kOtherUser},
      // No access list at all lets everyone in; another owner may change it.
      {"O:BA", "no access list"},
      {"O:" + std::string(kOtherUser) + "D:(A;;FA;;;SY)", kOtherUser},
  };
  PSID self = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidA(kUser, &self));
  for (const Case& c : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.descriptor.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr))
        << c.descriptor;
    char who[platform::kReasonSize] = "stale";
    EXPECT_EQ(platform::othersMayChange(descriptor, self, who), c.named != nullptr) << c.descriptor;
    if (c.named == nullptr) {
      EXPECT_STREQ(who, "") << c.descriptor;
    } else {
      EXPECT_NE(std::string(who).find(c.named), std::string::npos) << c.descriptor << ": " << who;
    }
    LocalFree(descriptor);
  }
  LocalFree(self);
}

}  // namespace
