// SPDX-License-Identifier: Apache-2.0
// What the setup check says of paths on this system: the longest path that
// the collector can use there, a folder that is not there or cannot be
// reached, and the commands that mend a folder. A
// command takes every path in it as a quoted word of the system's shell
// (ShellWord), so that it pastes: sh on POSIX, cmd.exe on Windows.
#ifndef KV_COLLECTOR_SETUP_CHECK_PATHS_H
#define KV_COLLECTOR_SETUP_CHECK_PATHS_H

#include <cstddef>

#include "collector/setup_check_report.h"

namespace kv_client {

using namespace cpci;

// The longest path that the system lets this collector use, and cmd.exe,
// which runs batch scripts: on Windows MAX_PATH less its terminator, since
// neither is long-path aware; on POSIX PATH_MAX less its terminator, beyond
// the collector's own limit. The users' words follow "the N characters that".
#ifdef _WIN32
inline constexpr size_t kLongestUsablePath = 259;
inline constexpr const char* kLongestUsablePathUsers = "this collector and cmd.exe can use (neither is long-path aware)";
#else
inline constexpr size_t kLongestUsablePath = 4095;
inline constexpr const char* kLongestUsablePathUsers = "the system allows";
#endif

// The longest path the collector forms (a working path, a cache file's
// path, a command): what its room holds besides the terminator.
inline constexpr size_t kLongestFormedPath = kPathSize - 1;

// The fixes of a working path too long to use.
inline constexpr const char* kShorterAgentHome = "install the agent under a shorter folder";
inline constexpr const char* kShorterKorvaneHome = "install Korvane under a shorter folder";

// What keeps this user from `path`, which cannot be looked at: the folder
// above it that this user may not search, added to `finding`, and as `fix`
// the command that lets it search.
void explainUnreachable(const char* path, LineText& finding, LineText& fix);
// The failure of `folder`, where `kind` stands instead of a folder (the
// system gave `reason`), with its fix and `effect`. A missing folder is
// made, once a file on the way to it, which it names, is moved away; one
// that cannot be looked at names the folder above it that this user may not
// search, with the command that lets it search; something else in its place
// is the operator's to move away.
void reportNotAFolder(SetupReport& report, const char* item, const char* folder, platform::PathKind kind,
                      const char* reason, const char* effect);
// The command that gives `folder` to this user, with every right of its
// owner.
LineText letUserWrite(const char* folder);
// The command that leaves `path` (a folder or a script) to this user alone
// (and, on Windows, the system and the administrators).
LineText keepToUser(const char* path);
// The least change that keeps other users from writing `path`, as
// othersMayWrite found it with `fix`: on POSIX only the parts it needs
// (the mode, access list entries, the owner); on Windows keepToUser.
LineText keepFromOthers(const char* path, const platform::OthersWriteFix& fix);

}  // namespace kv_client

#endif  // KV_COLLECTOR_SETUP_CHECK_PATHS_H
