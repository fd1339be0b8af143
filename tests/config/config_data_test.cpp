// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "config/config_data.h"
#include "cpci/cpci.h"
#include "foundation/string_map.h"
#include "support/test_environment.h"
#include "support/trace_capture.h"

using namespace cpci;

namespace {

using Variables = std::map<std::string, std::string>;

// Every test starts without a property table and leaves no environment
// variable or property behind.
class ConfigTest : public ::testing::Test {
 protected:
  // Each test starts with an empty property table. The first test shows why this matters: lookups
  // go to the environment only while no property has been set, so a property left over from
  // another test would hide every environment variable.
  void SetUp() override { resetConfigurationProperties(); }
  void TearDown() override {
    // Only names recorded through this fixture's setEnvironment are removed here. A variable set
    // by calling ::setEnvironment directly would outlive the test.
    for (const std::string& name : environment_) unsetEnvironment(name.c_str());
    resetConfigurationProperties();
  }

  void setEnvironment(const char* name, const char* value) {
    // The name is recorded before the variable is set, so TearDown removes it even when a later
    // assertion ends the test early.
    environment_.push_back(name);
    ::setEnvironment(name, value);
  }

  static void setProperties(const Variables& properties) {
    // The properties are set in the map's sorted key order, not in the order they are written at
    // the call site.
    for (const auto& p : properties) setConfigurationProperty(p.first.c_str(), p.second.c_str());
  }

  // The table's contents; the table is released.
  static Variables takeVariables(StringMap* table) {
    Variables out;
    // next() is called before key() and value(), so each pass reads the entry it has just moved
    // to.
    for (StringMapIterator it = table->iterator(); it.hasNext();) {
      it.next();
      // A null value is stored as "<null>", so comparing maps tells a missing value apart from an
      // empty one.
      out[it.key()] = it.value() != nullptr ? static_cast<const char*>(it.value()) : "<null>";
    }
    // The table is freed here, so callers must not touch it after takeVariables returns.
    freeSubnodeInstanceEnv(table);
    return out;
  }

  // Null is mapped to "<null>" so that EXPECT_EQ can compare possibly-null results as strings and
  // still fail when only one side is null.
  static std::string text(const char* value) { return value != nullptr ? value : "<null>"; }

  // Takes a new text and releases it.
  static std::string takeText(char* value) {
    // The text is copied before it is freed. For a null result, free does nothing and "<null>" is
    // returned.
    std::string out = text(value);
    std::free(value);
    return out;
  }

  // The capture_ field collects trace records for the whole test. Tests clear it when only the
  // records of later calls should be checked.
  TraceCapture capture_;

 private:
  std::vector<std::string> environment_;
};

TEST_F(ConfigTest, EnvironmentServesUntilTheFirstPropertyIsSet) {
  setEnvironment("KV_CONFIG_TEST_VAR", "from-env");
  EXPECT_EQ(text(getConfigurationProperty("KV_CONFIG_TEST_VAR")), "from-env");
  EXPECT_EQ(getConfigurationProperty("KV_CONFIG_TEST_MISSING"), nullptr);
  EXPECT_EQ(capture_.count("KV_CONFIG_TEST_MISSING not found in the environment"), 1);

  setConfigurationProperty("SOMETHING_ELSE", "1");
  // Old records are cleared so that the loop below checks only the lookups made after the table
  // stopped being empty.
  capture_.records.clear();
  EXPECT_EQ(getConfigurationProperty("KV_CONFIG_TEST_VAR"), nullptr);
  EXPECT_EQ(getConfigurationProperty("KV_CONFIG_TEST_MISSING"), nullptr);
  for (const std::string& record : capture_.texts()) EXPECT_EQ(record.find("not found"), std::string::npos);
}

// Setting an empty string stores an empty value, not null. A null value reads back as null, and a
// null name is ignored on both set and get.
TEST_F(ConfigTest, SettingAPropertyAgainReplacesItsValue) {
  setConfigurationProperty("NAME", "first");
  setConfigurationProperty("NAME", "second");
  setConfigurationProperty("EMPTY", "");
  setConfigurationProperty("NO_VALUE", nullptr);
  setConfigurationProperty(nullptr, "ignored");
  EXPECT_EQ(text(getConfigurationProperty("NAME")), "second");
  EXPECT_EQ(text(getConfigurationProperty("EMPTY")), "");
  EXPECT_EQ(getConfigurationProperty("NO_VALUE"), nullptr);
  EXPECT_EQ(getConfigurationProperty(nullptr), nullptr);
}

TEST_F(ConfigTest, IgnoredNullNameLeavesTheEnvironmentInCharge) {
  setEnvironment("KV_CONFIG_TEST_VAR", "from-env");
  setConfigurationProperty(nullptr, "ignored");
  EXPECT_EQ(text(getConfigurationProperty("KV_CONFIG_TEST_VAR")), "from-env");
}

// The count is parsed with leading spaces skipped, a sign allowed and trailing text ignored. For
// example, "12abc" gives 12, and "abc" or "" gives 0. A missing count, a null product or a null
// type gives -1.
TEST_F(ConfigTest, CountIsReadAsADecimalNumber) {
  struct Case {
    const char* value;
    int count;
  } cases[] = {{"3", 3}, {"  7", 7}, {"+4", 4}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"-2", -2}};
  for (const Case& c : cases) {
    setConfigurationProperty("KV_DB_COUNT", c.value);
    EXPECT_EQ(getNumSubnodes("KV", "DB"), c.count) << c.value;
  }
  EXPECT_EQ(getNumSubnodes("KV", "OTHER"), -1);
  EXPECT_TRUE(capture_.has("KV_OTHER_COUNT not set -- unable to determine number of subnodes from config",
                           "getNumSubnodes"));
  EXPECT_EQ(getNumSubnodes(nullptr, "DB"), -1);
  EXPECT_EQ(getNumSubnodes("KV", nullptr), -1);
}

TEST_F(ConfigTest, IndexOfAKeyFromEnvironmentVariables) {
  setEnvironment("KV_DB_COUNT", "3");
  setEnvironment("KV_DB_IDLABEL_1", "alpha");
  setEnvironment("KV_DB_IDLABEL_2", "");
  setEnvironment("KV_DB_IDLABEL_3", "gamma");

  // The index comes back as newly allocated text, which takeText frees. Label 1 is checked and
  // label 2 is skipped for being blank before label 3 matches.
  EXPECT_EQ(takeText(getSubnodeIndex("KV", "gamma", "DB")), "3");
  EXPECT_TRUE(capture_.has("Looking for index of subnode key gamma"));
  EXPECT_TRUE(capture_.has("Found subnode alpha of type DB, index = 1", "getSubnodeKey"));
  EXPECT_TRUE(capture_.has("KV_DB_IDLABEL_2 undefined or blank, skipping", "getSubnodeKey"));
  EXPECT_TRUE(capture_.has("HIT: value gamma which matches gamma"));
  EXPECT_TRUE(capture_.has("Returning index = 3"));

  EXPECT_EQ(takeText(getSubnodeIndex("KV", "alpha", "DB")), "1");
  struct Case {
    const char* key;
    const char* type;
  } misses[] = {{"beta", "DB"}, {"", "DB"}, {"alph", "DB"}, {nullptr, "DB"}, {"alpha", "OTHER"}};
  for (const Case& c : misses) EXPECT_EQ(getSubnodeIndex("KV", c.key, c.type), nullptr) << text(c.key);
  EXPECT_TRUE(capture_.has("Returning index = (null)"));
}

// Counts up to INT_MAX and beyond (read as INT_MAX) find every label that
// exists at once, from the environment and from the property table alike;
// labels past the count, or not written as "%d" writes their index, are no
// subnode's, and the first index wins.
TEST_F(ConfigTest, AnyCountFindsItsLabelsAtOnce) {
  // For example, with count "10000", "beyond" at index 10001 gives null. With count "99999999999",
  // the count is read as 2147483647, so "last" is found at 2147483647. "twice" appears at 40000
  // and 50000 and yields "40000".
  const Variables labels = {{"KV_DB_IDLABEL_1", "one"},           {"KV_DB_IDLABEL_10000", "edge"},
                            {"KV_DB_IDLABEL_10001", "beyond"},     {"KV_DB_IDLABEL_020001", "padded"},
                            {"KV_DB_IDLABEL_+20002", "signed"},    {"KV_DB_IDLABEL_30000", ""},
                            {"KV_DB_IDLABEL_50000", "twice"},      {"KV_DB_IDLABEL_40000", "twice"},
                            {"KV_DB_IDLABEL_2147483646", "near"}, {"KV_DB_IDLABEL_2147483647", "last"},
                            {"KV_DB_IDLABEL_2147483648", "over"}};
  struct Case {
    const char* count;
    const char* key;
    const char* index;
  } cases[] = {{"2147483647", "one", "1"},        {"2147483647", "edge", "10000"},
               {"2147483647", "beyond", "10001"}, {"2147483647", "twice", "40000"},
               {"2147483647", "near", "2147483646"}, {"2147483647", "last", "2147483647"},
               {"99999999999", "last", "2147483647"}, {"2147483646", "last", "<null>"},
               {"10001", "beyond", "10001"},      {"10000", "beyond", "<null>"},
               {"2147483647", "over", "<null>"},   {"2147483647", "padded", "<null>"},
               {"2147483647", "signed", "<null>"}, {"2147483647", "", "<null>"},
               {"2147483647", "missing", "<null>"}, {"-99999999999", "one", "<null>"}};
  // The environment pass runs first. Once the table pass sets its first property, the environment
  // variables left from that pass are no longer read, so they cannot mask the table's values. The
  // table pass replaces each property on every case.
  for (bool fromTable : {false, true}) {
    for (const Case& c : cases) {
      Variables variables = labels;
      variables["KV_DB_COUNT"] = c.count;
      for (const auto& v : variables) {
        if (fromTable) {
          setConfigurationProperty(v.first.c_str(), v.second.c_str());
        } else {
          setEnvironment(v.first.c_str(), v.second.c_str());
        }
      }
      // Only the last lookup's records remain after this. The check after the loop therefore sees
      // the final case, count "-99999999999", returning null.
      capture_.records.clear();
      EXPECT_EQ(takeText(getSubnodeIndex("KV", c.key, "DB")), c.index)
          << (fromTable ? "table, " : "environment, ") << c.count << ", " << c.key;
    }
  }
  EXPECT_TRUE(capture_.has("Returning index = (null)"));
}

TEST_F(ConfigTest, CountThatIsNotANumberFindsNoIndex) {
  // As in the count test, "many" reads as 0, so no label is examined, not even index 1.
  setConfigurationProperty("KV_DB_COUNT", "many");
  setConfigurationProperty("KV_DB_IDLABEL_1", "alpha");
  EXPECT_EQ(getSubnodeIndex("KV", "alpha", "DB"), nullptr);
  EXPECT_TRUE(capture_.has("Returning index = (null)"));
  EXPECT_FALSE(capture_.has("Found subnode alpha of type DB, index = 1"));
}

TEST_F(ConfigTest, VariableFallsBackToDefaultThenToThePlainName) {
  // The lookup tries KV_DB_PORT_<index>, then KV_DB_PORT_DEFAULT, then PORT. An empty value at the
  // first two steps counts as unset: index 1 gives "5000", and once the default is emptied it
  // gives "1". The plain name's empty value is returned as "". A null index goes straight to the
  // default.
  setProperties({{"KV_DB_PORT_1", ""}, {"KV_DB_PORT_2", "5002"}, {"KV_DB_PORT_DEFAULT", "5000"}, {"PORT", "1"}});
  EXPECT_EQ(text(getSubnodeConfigurationVariable("KV", "DB", "PORT", "2")), "5002");
  EXPECT_EQ(text(getSubnodeConfigurationVariable("KV", "DB", "PORT", "1")), "5000");
  EXPECT_EQ(text(getSubnodeConfigurationVariable("KV", "DB", "PORT", nullptr)), "5000");

  setConfigurationProperty("KV_DB_PORT_DEFAULT", "");
  EXPECT_EQ(text(getSubnodeConfigurationVariable("KV", "DB", "PORT", "1")), "1");
  EXPECT_EQ(text(getSubnodeConfigurationVariable("KV", "DB", "PORT", "3")), "1");

  setConfigurationProperty("PORT", "");
  EXPECT_EQ(text(getSubnodeConfigurationVariable("KV", "DB", "PORT", "1")), "");
  EXPECT_EQ(getSubnodeConfigurationVariable("KV", "DB", "UNSET", "1"), nullptr);
  EXPECT_EQ(getSubnodeConfigurationVariable("KV", nullptr, "PORT", "2"), nullptr);
  EXPECT_EQ(getSubnodeConfigurationVariable("KV", "DB", nullptr, "2"), nullptr);
}

TEST_F(ConfigTest, SubnodePropertyByKey) {
  // The key becomes an index through the IDLABEL entries under the product from VTJ_PRODUCT_CODE.
  // For example, "beta" gives 2 and so "beta-host". "alpha" gives 1, which has no HOST_1, so the
  // default is used. Type WEB has nothing of its own and gets "plain". Both entry points must give
  // the same answer.
  setProperties({{"VTJ_PRODUCT_CODE", "KV"},
                 {"KV_DB_COUNT", "2"},
                 {"KV_DB_IDLABEL_1", "alpha"},
                 {"KV_DB_IDLABEL_2", "beta"},
                 {"KV_DB_HOST_2", "beta-host"},
                 {"KV_DB_HOST_DEFAULT", "any-host"},
                 {"HOST", "plain"}});
  struct Case {
    const char* name;
    const char* type;
    const char* key;
    const char* expected;
  } cases[] = {
      {"HOST", "DB", "beta", "beta-host"},  {"HOST", "DB", "alpha", "any-host"},
      {"HOST", "DB", "nobody", "any-host"}, {"HOST", "DB", nullptr, "any-host"},
      {"HOST", "WEB", "beta", "plain"},     {nullptr, "DB", "beta", nullptr},
      {"HOST", nullptr, "beta", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(getSubnodeConfigurationProperty(c.name, c.type, c.key)), text(c.expected))
        << text(c.name) << " " << text(c.type) << " " << text(c.key);
    EXPECT_EQ(text(cp_GetSubnodeConfigurationProperty(c.name, c.type, c.key)), text(c.expected));
  }
}

TEST_F(ConfigTest, SubnodeQueriesAnswerNullWithoutAProductCode) {
  // With no product code, the answer is null even though both HOST and the default exist. The
  // instance table comes back empty, and "(null)" stands in the record for the product.
  setEnvironment("HOST", "plain");
  setEnvironment("KV_DB_HOST_DEFAULT", "any-host");
  EXPECT_EQ(getSubnodeConfigurationProperty("HOST", "DB", "alpha"), nullptr);
  EXPECT_TRUE(capture_.has("VTJ_PRODUCT_CODE not found in the environment"));

  capture_.records.clear();
  EXPECT_EQ(takeVariables(getSubnodeInstanceEnv("alpha", "DB")), Variables{});
  EXPECT_TRUE(capture_.has("Found 0+0 variables for subnode (null):alpha:DB"));
}

TEST_F(ConfigTest, InstanceEnvironmentWithoutPropertyTableIsEmpty) {
  // The index is still found from the environment, but the instance table takes only
  // property-table entries, so KV_DB_HOST_1 from the environment is not collected.
  setEnvironment("VTJ_PRODUCT_CODE", "KV");
  setEnvironment("KV_DB_COUNT", "1");
  setEnvironment("KV_DB_IDLABEL_1", "alpha");
  setEnvironment("KV_DB_HOST_1", "from-env");
  EXPECT_EQ(takeVariables(getSubnodeInstanceEnv("alpha", "DB")), Variables{});
  EXPECT_TRUE(capture_.has("Found 0+0 variables for subnode KV:alpha:DB"));
  EXPECT_TRUE(capture_.has("Returning index = 1"));
}

// Subnodes 1 and 10 of type DB beside a type DBX whose name starts like it,
// with names the collection must skip.
class InstanceEnvTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // The count is 1, so KV_DB_HOST_10 and KV_DB_HOST_12 belong to no subnode. The DBX entries are
    // of another type. Names with no variable part, an empty one or a trailing underscore must be
    // skipped.
    setProperties({{"VTJ_PRODUCT_CODE", "KV"},
                   {"KV_DB_COUNT", "1"},
                   {"KV_DB_IDLABEL_1", "one"},
                   {"KV_DB_HOST_1", "host-1"},
                   {"KV_DB_HOST_10", "host-10"},
                   {"KV_DB_HOST_12", "host-12"},
                   {"KV_DB_HOST_DEFAULT", "host-default"},
                   {"KV_DB_MULTI_PART_1", "multi-1"},
                   {"KV_DB_PORT_D", "port-d"},
                   {"KV_DB_USER_DEF", "user-def"},
                   {"KV_DB_MODE_DX", "not-a-default"},
                   {"KV_DBX_HOST_1", "other-type"},
                   {"KV_DBX_NAME_DEFAULT", "other-type"},
                   {"KV_DB", "short"},
                   {"KV_DB_1", "no-variable"},
                   {"KV_DB__1", "empty-variable"},
                   {"KV_DB_TRAIL_", "trailing"},
                   {"KV_DB_", "bare"}});
  }
};

TEST_F(InstanceEnvTest, CollectsTheSubnodesOwnValuesOverDefaults) {
  // The variable name is everything between the type and the last underscore, as MULTI_PART shows.
  // The suffixes D, DEF and DEFAULT count as defaults, while DX does not. Indexed HOST, IDLABEL
  // and MULTI_PART make the 3, and PORT and USER make the 2. The default HOST, being overridden,
  // is not counted.
  Variables expected = {{"HOST", "host-1"},   {"IDLABEL", "one"},      {"MULTI_PART", "multi-1"},
                        {"PORT", "port-d"}, {"USER", "user-def"}};
  EXPECT_EQ(takeVariables(getSubnodeInstanceEnv("one", "DB")), expected);
  EXPECT_TRUE(capture_.has("Found 3+2 variables for subnode KV:one:DB", "getSubnodeInstanceEnv"));
}

TEST_F(InstanceEnvTest, KeyWithoutIndexCollectsDefaultsOnly) {
  // With no index found, every default is taken, host-default included, so the count reads 0+3 for
  // an unknown key and for a null key alike.
  Variables expected = {{"HOST", "host-default"}, {"PORT", "port-d"}, {"USER", "user-def"}};
  EXPECT_EQ(takeVariables(getSubnodeInstanceEnv("nobody", "DB")), expected);
  EXPECT_TRUE(capture_.has("Found 0+3 variables for subnode KV:nobody:DB"));
  EXPECT_EQ(takeVariables(getSubnodeInstanceEnv(nullptr, "DB")), expected);
  EXPECT_TRUE(capture_.has("Found 0+3 variables for subnode KV:(null):DB"));
}

TEST_F(InstanceEnvTest, TypeThatStartsLikeAnotherTakesOnlyItsOwn) {
  // Type D takes only its own IDLABEL, not the KV_DB entries. For DBX, "one" has no label and so
  // no index, leaving only its default NAME. A null type yields null, and freeing null is
  // accepted.
  setProperties({{"KV_D_COUNT", "1"}, {"KV_D_IDLABEL_1", "one"}});
  Variables expected = {{"IDLABEL", "one"}};
  EXPECT_EQ(takeVariables(getSubnodeInstanceEnv("one", "D")), expected);
  expected = {{"NAME", "other-type"}};
  EXPECT_EQ(takeVariables(getSubnodeInstanceEnv("one", "DBX")), expected);
  EXPECT_EQ(getSubnodeInstanceEnv("one", nullptr), nullptr);
  freeSubnodeInstanceEnv(nullptr);
}

TEST_F(ConfigTest, LibraryCallsTraceTheirEntryAndExit) {
  setEnvironment("KV_CONFIG_TEST_VAR", "from-env");
  // The library entry points record Entry, then Exit with rc=0 when a value is found and rc=-1
  // when it is not. Setting a property and freeing a null table record an Exit with no rc.
  EXPECT_EQ(text(cp_GetConfigurationProperty("KV_CONFIG_TEST_VAR")), "from-env");
  EXPECT_EQ(cp_GetConfigurationProperty("KV_CONFIG_TEST_MISSING"), nullptr);
  std::vector<std::string> library;
  for (const TraceRecord& r : capture_.records) {
    if (r.function == "cp_GetConfigurationProperty") library.push_back(r.text);
  }
  EXPECT_EQ(library, (std::vector<std::string>{"Entry", "Exit rc=0", "Entry", "Exit rc=-1"}));

  capture_.records.clear();
  setConfigurationProperty("NAME", "value");
  freeSubnodeInstanceEnv(nullptr);
  EXPECT_EQ(capture_.texts(), (std::vector<std::string>{"Entry", "Exit", "Entry", "Exit"}));
}

}  // namespace
