// SPDX-License-Identifier: Apache-2.0
// Forming the collector's working paths: the script folder and the
// end-of-collection script from TOLVAR_HOME, and the cache folder from the
// Korvane home that the registry names. Start-up and the setup check
// (kv_client --check) both take their paths from here; start-up traces what
// failed, the check says it in words. Nothing here writes a trace record.
#ifndef KV_COLLECTOR_WORKING_PATHS_H
#define KV_COLLECTOR_WORKING_PATHS_H

#include "collector/collector_context.h"
#include "platform/path_separator.h"

namespace kv_client {

// The working paths' shapes, "%s" standing for TOLVAR_HOME or the Korvane
// home, with the platform's separator. The setup check names them when a
// path would be too long to form.
inline constexpr const char* kScriptHomeFormat = "%s" KV_PATH_SEPARATOR "pelmar6" KV_PATH_SEPARATOR;
inline constexpr const char* kKillScriptFormat = "%s" KV_PATH_SEPARATOR "pelmar6" KV_PATH_SEPARATOR "end_collector";
inline constexpr const char* kCacheHomeFormat =
    "%s" KV_PATH_SEPARATOR "var" KV_PATH_SEPARATOR "cache" KV_PATH_SEPARATOR "global_monitor" KV_PATH_SEPARATOR;

// Where the registry keeps the Korvane home: the value "ProductHome" of the
// key "SOFTWARE\BELTROX\KORVANE\2.0" under HKEY_LOCAL_MACHINE.
inline constexpr const char* kKorvaneKey = "SOFTWARE\\BELTROX\\KORVANE\\2.0";
inline constexpr const char* kKorvaneHomeValue = "ProductHome";

// How far the script paths were formed.
struct ScriptPaths {
  const char* tolvar_home;  // the environment's text; null when not set
  bool script_home_formed;
  bool kill_script_formed;
};

// Forms script_home and kill_script_path from TOLVAR_HOME. Every path that
// cannot be formed clears setup_ok; kill_script_ready tells whether the
// end-of-collection script path was formed.
ScriptPaths formScriptPaths(CollectorContext& context);

// The step at which reading the Korvane home stopped.
enum class HomeLookup { kRead, kNoKey, kNoValueSize, kNoMemory, kNoValue };

// Room for why the Korvane home could not be read: a key or a value's place
// and the system's words.
inline constexpr size_t kHomeFailureSize = 2 * kPathSize + 200;

// Reads the Korvane home from the registry, as text up to its first zero
// byte. When *home has been set it holds a new block (malloc) that the
// caller frees whatever the result; its content is the home only on kRead.
// (kNoKey and kNoMemory leave it unset.) Otherwise `why`, when given, says
// what could not be read and the system's reason ("the key ... cannot be
// opened: No such file or directory").
HomeLookup readKorvaneHome(char** home, char (*why)[kHomeFailureSize] = nullptr);

// The length of the Korvane home at the start of `cacheHome`, a cache_home
// formed by formCacheHome: its owner is trusted for the folders from it
// down to the cache folder (path_trust.h). 0 when `cacheHome` is empty.
size_t korvaneHomeLength(const char* cacheHome);

// Forms cache_home from the Korvane home; `home` null stands for a home
// that could not be read. False, with setup_ok cleared, when it is null or
// the path would not fit.
bool formCacheHome(CollectorContext& context, const char* home);

}  // namespace kv_client

#endif  // KV_COLLECTOR_WORKING_PATHS_H
