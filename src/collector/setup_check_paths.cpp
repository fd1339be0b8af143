// SPDX-License-Identifier: Apache-2.0
// The setup check's commands that mend a folder, in the words of this
// system's shell: mkdir, chown and chmod on POSIX; mkdir and icacls, or what
// to change in an access list, on Windows.
#include "collector/setup_check_paths.h"

#include "collector/shell_word.h"

namespace kv_client {

namespace {

#ifdef _WIN32
constexpr const char* kMakeFolder = "mkdir %s";
#else
constexpr const char* kMakeFolder = "mkdir -p %s";
#endif

}  // namespace

LineText makeFolder(platform::PathKind kind, const char* folder) {
  return LineText(kind == platform::PathKind::kMissing ? kMakeFolder : "move %s away and make a folder there",
                  ShellWord(folder).text);
}

#ifdef _WIN32
LineText letUserWrite(const char* folder) {
  char user[platform::kReasonSize];
  platform::userName(user);
  return LineText("icacls %s /grant %s", ShellWord(folder).text, ShellWord(LineText("%s:(OI)(CI)M", user)).text);
}

LineText keepToUser(const char* path) {
  char user[platform::kReasonSize];
  platform::userName(user);
  return LineText("remove the other accounts' write access from the access list of %s, and let it belong to %s",
                  ShellWord(path).text, ShellWord(user).text);
}
#else
LineText letUserWrite(const char* folder) {
  char user[platform::kReasonSize];
  platform::userName(user);
  ShellWord word(folder);
  return LineText("chown %s %s && chmod u+rwx %s", ShellWord(user).text, word.text, word.text);
}

LineText keepToUser(const char* path) {
  char user[platform::kReasonSize];
  platform::userName(user);
  ShellWord word(path);
  return LineText("chmod go-w %s && chown %s %s", word.text, ShellWord(user).text, word.text);
}
#endif

}  // namespace kv_client
