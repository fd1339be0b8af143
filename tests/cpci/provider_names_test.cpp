// SPDX-License-Identifier: Apache-2.0
// A provider with names of its own that the library also has inside: a
// StringBuffer and a StringMap, the host agent's trace and services calls, a
// namespace platform. It links the static library beside them, and each side
// keeps its own: the provider's names run the provider's code, the cp_ calls
// the library's. Before the library kept its names to itself, this program
// did not link (StringBuffer::append and the rest defined twice).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "cpci/cpci.h"
#include "support/test_environment.h"

namespace {

// Calls of the provider's own code below; the library must make none.
int ownCalls = 0;

}  // namespace

class StringBuffer {
 public:
  void append(const char* text);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

void StringBuffer::append(const char* text) {
  ++ownCalls;
  text_ += text;
  text_ += '|';
}

class StringMap {
 public:
  void* lookup(const char* key) const;
};

void* StringMap::lookup(const char* key) const {
  ++ownCalls;
  static int found = 0;
  return std::string(key) == "known" ? &found : nullptr;
}

struct TraceEntry {
  int records;
};

int TRC_Printf(TraceEntry* entry, int, const char* format, ...) {
  ++ownCalls;
  ++entry->records;
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  return length;
}

// Every name is set, as the provider sees it: the library would find a port
// and a property here if it called these.
const char* SVC_GetEnv(const char*, const char*) {
  ++ownCalls;
  return "4711";
}

namespace platform {

const char* environmentValue(const char*) {
  ++ownCalls;
  return "4711";
}

}  // namespace platform

namespace {

TEST(ProviderNamesTest, TheProvidersOwnNamesAndTheLibraryServeSideBySide) {
  StringBuffer buffer;
  buffer.append("own");
  buffer.append("buffer");
  EXPECT_EQ(buffer.text(), "own|buffer|");
  StringMap map;
  EXPECT_NE(map.lookup("known"), nullptr);
  EXPECT_EQ(map.lookup("other"), nullptr);
  TraceEntry entry{0};
  EXPECT_EQ(TRC_Printf(&entry, __LINE__, "%d records", 1), 9);
  EXPECT_EQ(entry.records, 1);
  EXPECT_STREQ(SVC_GetEnv("CP_PORT", nullptr), "4711");
  EXPECT_STREQ(platform::environmentValue("CP_PORT"), "4711");
  const int providerCalls = 7;
  EXPECT_EQ(ownCalls, providerCalls);

  // The library reads the environment, and writes its records, with its own.
  setEnvironment("KV_PROVIDER_NAMES_PROBE", "library");
  unsetEnvironment("CP_PORT");
  EXPECT_STREQ(cp_GetConfigurationProperty("KV_PROVIDER_NAMES_PROBE"), "library");
  EXPECT_EQ(cp_GetConfigurationProperty("KV_PROVIDER_NAMES_UNSET"), nullptr);
  EXPECT_EQ(cp_ConnectToAgent(), CP_ERR_NO_PORT);
  EXPECT_EQ(cp_CloseConnection(), 0);
  EXPECT_EQ(ownCalls, providerCalls);
}

}  // namespace
