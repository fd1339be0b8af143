// SPDX-License-Identifier: Apache-2.0
// The bounded texts of the collector context.
#include <gtest/gtest.h>

#include <string>

#include "collector/collector_context.h"

namespace {

// A fresh context holds "0" and "unknown"; storeValue cuts each value to its field's room, so 60
// characters leave 50 in fam_uuid and 2000 leave 1023 in concat_text, and a null value stores the
// empty text.
TEST(CollectorContextTest, StoredValuesAreCutToTheirRoom) {
  kv_client::CollectorContext context;
  EXPECT_STREQ(context.fam_uuid, "0");
  EXPECT_STREQ(context.rep_uuid, "unknown");
  EXPECT_STREQ(context.concat_text, "unknown");

  std::string sixty(60, 'f');
  kv_client::storeValue(context.fam_uuid, sixty.c_str());
  EXPECT_EQ(std::string(context.fam_uuid), sixty.substr(0, 50));
  std::string long_concat(2000, 'c');
  kv_client::storeValue(context.concat_text, long_concat.c_str());
  EXPECT_EQ(std::string(context.concat_text), long_concat.substr(0, 1023));
  kv_client::storeValue(context.rep_uuid, nullptr);
  EXPECT_STREQ(context.rep_uuid, "");
}

TEST(CollectorContextTest, FormedTextsFitOrAreNotFormed) {
  char path[kv_client::kPathSize];
  std::string fits(1023 - 8, 'h');  // and "/pelmar6"
  // 1015 characters and the 8 of "/pelmar6" make 1023, the most the kPathSize room holds beside
  // its terminator.
  EXPECT_TRUE(kv_client::formText(path, sizeof path, "%s/pelmar6", fits.c_str()));
  EXPECT_EQ(std::string(path).size(), 1023u);

  std::string one_more = fits + "h";
  // One character more does not fit: formText then returns false and leaves the empty text rather
  // than a cut path.
  EXPECT_FALSE(kv_client::formText(path, sizeof path, "%s/pelmar6", one_more.c_str()));
  EXPECT_STREQ(path, "");

  // Joined parts fit the same room, whichever part would overflow it.
  std::string head(1000, 'h');
  EXPECT_TRUE(kv_client::joinText(path, sizeof path, {head.c_str(), "", "epochdp", "0123456789", ".log"}));
  EXPECT_EQ(std::string(path), head + "epochdp0123456789.log");
  // The 11 is "epochdp" (7) and ".log" (4), so 1000 + 12 + 11 fill exactly 1023 characters.
  std::string id(1023 - head.size() - 11, 'i');
  EXPECT_TRUE(kv_client::joinText(path, sizeof path, {head.c_str(), "epochdp", id.c_str(), ".log"}));
  EXPECT_EQ(std::string(path).size(), 1023u);
  std::string longer_id = id + "i";
  EXPECT_FALSE(kv_client::joinText(path, sizeof path, {head.c_str(), "epochdp", longer_id.c_str(), ".log"}));
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(kv_client::joinText(path, sizeof path, {one_more.c_str(), "/pelmar6"}));
  EXPECT_STREQ(path, "");
}

}  // namespace
