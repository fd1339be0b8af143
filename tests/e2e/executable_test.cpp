// SPDX-License-Identifier: Apache-2.0
// What the kv_client executable is made of. It needs the C library alone at
// run time and links the little it uses of the C++ runtime; the runtime's
// exception support, which no code of it can use, must stay out: it came in
// unnoticed twice (through guarded local statics) and took the executable
// from about 110 kB to 200 kB and an idle collector's resident memory
// toward its limit.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(CollectorExecutableTest, CarriesNoExceptionSupport) {
#if !defined(__linux__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the composition is checked for the plain Linux build";
#endif
  std::ifstream file(KV_CLIENT_PATH, std::ios::binary);
  ASSERT_TRUE(file) << KV_CLIENT_PATH;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Names from the symbol table of the unstripped build.
  for (const char* name : {"__cxa_throw", "__gxx_personality_v0", "__cxa_guard_acquire"}) {
    EXPECT_EQ(bytes.find(name), std::string::npos) << name;
  }
}

}  // namespace
