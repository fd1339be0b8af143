// SPDX-License-Identifier: Apache-2.0
// Quoting values as shell words for the setup check's fixes: each POSIX word
// is handed to a real shell, which must give back the value byte for byte;
// the cmd words are compared with their expected text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "collector/shell_word.h"

namespace {

using kv_client::quoteShellWord;
using kv_client::Shell;
using kv_client::ShellWord;

#ifndef _WIN32
// What `shell` makes of `word` as the argument of printf %s.
std::string echoedBy(const char* shell, const std::string& word) {
  std::string script = "printf '%s' " + word;
  std::string quoted = ShellWord(script.c_str(), Shell::kPosix).text;
  FILE* pipe = popen((std::string(shell) + " -c " + quoted).c_str(), "r");
  if (pipe == nullptr) return "<no shell>";
  std::string out;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}
#endif

TEST(ShellWordTest, PosixWordsStandForTheValueItself) {
  struct Case {
    const char* value;
    const char* word;
  } cases[] = {
      {"/opt/kv home/var/cache/", "'/opt/kv home/var/cache/'"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"$HOME `id` \"x\" \\ * ; & | > %PATH% !", "'$HOME `id` \"x\" \\ * ; & | > %PATH% !'"},
      {"a\nb", "$'a\\nb'"},
      {"C:\\k\r\n", "$'C:\\\\k\\r\\n'"},
      {"\x1b[31m'red'\x7f", "$'\\x1b[31m\\'red\\'\\x7f'"},
  };
  for (const Case& c : cases) {
    std::string word = ShellWord(c.value, Shell::kPosix).text;
    EXPECT_EQ(word, c.word) << c.value;
#ifndef _WIN32
    // Dollar-single quotes need a shell that knows them; plain ones any sh.
    EXPECT_EQ(echoedBy(word[0] == '$' ? "bash" : "sh", word), c.value) << word;
#endif
  }
}

TEST(ShellWordTest, CmdWordsExpandNoVariable) {
  struct Case {
    const char* value;
    const char* word;
    bool possible;
  } cases[] = {
      {"C:\\Program Files\\Korvane\\var\\cache\\", "\"C:\\Program Files\\Korvane\\var\\cache\\\\\"", true},
      {"C:\\a&b|c>d^e!f", "\"C:\\a&b|c>d^e!f\"", true},
      {"C:\\%TEMP%\\x", "\"C:\\\\\"^%\"TEMP\"^%\"\\x\"", true},
      {"C:\\kv 100%\\", "\"C:\\kv 100%\\\\\"", true},
      {"C:\\say \"hi\"", "\"\"", false},
      {"C:\\k\r\n", "\"\"", false},
  };
  for (const Case& c : cases) {
    char word[kv_client::kShellWordSize];
    EXPECT_EQ(quoteShellWord(c.value, Shell::kCmd, word, sizeof word), c.possible) << c.value;
    EXPECT_STREQ(word, c.word);
  }
}

TEST(ShellWordTest, AWordThatDoesNotFitIsTheEmptyWord) {
  char word[8];
  EXPECT_TRUE(quoteShellWord("/a b", Shell::kPosix, word, sizeof word));
  EXPECT_STREQ(word, "'/a b'");
  EXPECT_FALSE(quoteShellWord("/a b c d", Shell::kPosix, word, sizeof word));
  EXPECT_STREQ(word, "''");
  EXPECT_FALSE(quoteShellWord("C:\\%x%", Shell::kCmd, word, sizeof word));
  EXPECT_STREQ(word, "\"\"");
  // The longest working path fits whatever it holds.
  std::string quotes(kv_client::kPathSize - 1, '\'');
  EXPECT_EQ(std::string(ShellWord(quotes.c_str(), Shell::kPosix)).size(), 4 * quotes.size() + 2);
}

}  // namespace
