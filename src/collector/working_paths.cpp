// SPDX-License-Identifier: Apache-2.0
// The working paths of the collector context, formed as start-up forms them
// for serving and the setup check forms them for looking.
#include "collector/working_paths.h"

#include <cstdlib>
#include <cstring>

#include "platform/environment.h"
#include "platform/registry.h"

namespace kv_client {

ScriptPaths formScriptPaths(CollectorContext& context) {
  ScriptPaths paths{platform::environmentValue("TOLVAR_HOME"), false, false};
  if (paths.tolvar_home == nullptr) {
    context.setup_ok = false;
    return paths;
  }
  paths.script_home_formed = formText(context.script_home, kPathSize, kScriptHomeFormat, paths.tolvar_home);
  paths.kill_script_formed =
      formText(context.kill_script_path, kPathSize, kKillScriptFormat, paths.tolvar_home);
  if (!paths.script_home_formed || !paths.kill_script_formed) context.setup_ok = false;
  context.kill_script_ready = paths.kill_script_formed;
  return paths;
}

HomeLookup readKorvaneHome(char** home) {
  platform::RegistryKey key;
  if (!key.openLocalMachine(kKorvaneKey)) return HomeLookup::kNoKey;
  size_t size = 0;
  if (!key.queryValue(kKorvaneHomeValue, nullptr, &size)) return HomeLookup::kNoValueSize;
  char* block = static_cast<char*>(std::malloc(size + 1));
  *home = block;
  if (block == nullptr) return HomeLookup::kNoMemory;
  block[0] = '\0';
  if (!key.queryValue(kKorvaneHomeValue, block, &size)) return HomeLookup::kNoValue;
  // Data stored without a terminating zero ends at its last byte; data with
  // a zero byte ends at the first one.
  block[size] = '\0';
  return HomeLookup::kRead;
}

size_t korvaneHomeLength(const char* cacheHome) {
  // What the format adds after the home.
  static const size_t kAdded = std::strlen(kCacheHomeFormat) - 2;
  size_t length = std::strlen(cacheHome);
  return length > kAdded ? length - kAdded : 0;
}

bool formCacheHome(CollectorContext& context, const char* home) {
  if (home != nullptr && formText(context.cache_home, kPathSize, kCacheHomeFormat, home)) return true;
  context.setup_ok = false;
  return false;
}

}  // namespace kv_client
