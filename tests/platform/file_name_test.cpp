// SPDX-License-Identifier: Apache-2.0
// Which texts may stand inside one file name: the separators nowhere; on
// Windows also none of the characters that name a stream, match files or
// that no Windows file name may hold.
#include "platform/file_name.h"

#include <gtest/gtest.h>

#include <string>

#include "support/system_kind.h"

using namespace cpci;

namespace {

TEST(FileNameTest, WhatMayStandInAFileName) {
  struct Case {
    std::string text;
    bool fitsOnPosix;
    bool fitsOnWindows;
  } cases[] = {
      {"", true, true},
      {"plain-id_7.x", true, true},
      {"blanks and 'quotes' & (parens) ; , = ! % ^ ~ #", true, true},
      {"\xc3\xa9t\xc3\xa9", true, true},
      {"..", true, true},
      {"a/b", false, false},
      {"a\\b", false, false},
      {"a:b", true, false},
      {"a*b", true, false},
      {"a?b", true, false},
      {"a|b", true, false},
      {"a<b", true, false},
      {"a>b", true, false},
      {"a\"b", true, false},
      {"a\tb", true, false},
      {"a\x01" "b", true, false},
      {"a\x1f" "b", true, false},
      {"a\x7f" "b", true, false},
      {"trailing:", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::fitsInFileName(c.text.c_str()), kOnWindows ? c.fitsOnWindows : c.fitsOnPosix) << c.text;
  }
}

}  // namespace
