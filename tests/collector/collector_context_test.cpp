// SPDX-License-Identifier: Apache-2.0
// The bounded texts of the collector context.
#include <gtest/gtest.h>

#include <string>

#include "collector/collector_context.h"

namespace {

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
  EXPECT_TRUE(kv_client::formText(path, sizeof path, "%s/pelmar6", fits.c_str()));
  EXPECT_EQ(std::string(path).size(), 1023u);

  std::string one_more = fits + "h";
  EXPECT_FALSE(kv_client::formText(path, sizeof path, "%s/pelmar6", one_more.c_str()));
  EXPECT_STREQ(path, "");
}

}  // namespace
