// SPDX-License-Identifier: Apache-2.0
// A value as one word of the shell in which a person pastes the setup
// check's fixes: sh on POSIX, cmd.exe on Windows. Whatever the value holds
// (blanks, quotes, "$", "%", control characters), the pasted word stands for
// exactly that value and nothing of it is run.
//
// POSIX: the value in single quotes, a quote in it as '\''. A value with a
// control character is written in dollar-single quotes ($'...', as in bash,
// ksh, zsh and POSIX.1-2024 shells), with a line feed as \n, a carriage
// return as \r and any other control character as \xNN: the escapes of the
// trace, so that the line stays one line.
// Windows: the value in double quotes; where it holds two "%" or more,
// which cmd could read as a variable, each "%" outside them as ^%; and
// backslashes before a closing quote doubled so that a program's argument
// ends there too. A value with a double quote or a control
// character cannot be one word of cmd (nor a Windows file name).
#ifndef KV_COLLECTOR_SHELL_WORD_H
#define KV_COLLECTOR_SHELL_WORD_H

#include <cstddef>

#include "collector/collector_context.h"

namespace kv_client {

enum class Shell { kPosix, kCmd };

#ifdef _WIN32
inline constexpr Shell kThisSystemShell = Shell::kCmd;
#else
inline constexpr Shell kThisSystemShell = Shell::kPosix;
#endif

// Room for the word of any working path: every character may take four.
inline constexpr size_t kShellWordSize = 4 * kPathSize + 4;

// Writes `value` as one word of `shell` into `out` (`size` bytes,
// terminated). False, with the empty word ('' or "") in `out`, when the
// value cannot be such a word or the word does not fit; pasted, the empty
// word makes the command fail rather than act on another name.
bool quoteShellWord(const char* value, Shell shell, char* out, size_t size);

// The word of `value` for this system's shell, ready for a "%s".
class ShellWord {
 public:
  explicit ShellWord(const char* value, Shell shell = kThisSystemShell) {
    quoteShellWord(value, shell, text, sizeof text);
  }
  operator const char*() const { return text; }

  char text[kShellWordSize];
};

}  // namespace kv_client

#endif  // KV_COLLECTOR_SHELL_WORD_H
