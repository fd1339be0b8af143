// SPDX-License-Identifier: Apache-2.0
// The working paths of the collector context, formed as start-up forms them
// for serving and the setup check forms them for looking.
#include "collector/working_paths.h"

#include <cstdlib>
#include <cstring>

#include "platform/environment.h"
#include "platform/registry.h"

namespace kv_client {

using namespace cpci;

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

namespace {

// Says in `why` that the key could not be opened, or the value read, and the
// registry's reason.
void sayWhy(char (*why)[kHomeFailureSize], HomeLookup lookup, const platform::RegistryKey& key) {
  if (why == nullptr) return;
  char place[kPathSize * 2];
  bool described = lookup == HomeLookup::kNoKey
                       ? platform::describeLocalMachineKey(kKorvaneKey, place, sizeof place)
                       : platform::describeLocalMachineValue(kKorvaneKey, kKorvaneHomeValue, place, sizeof place);
  if (!described) formText(place, sizeof place, "%s\\%s", kKorvaneKey, kKorvaneHomeValue);
  if (lookup == HomeLookup::kNoKey) {
    formText(*why, sizeof *why, "the key %s cannot be opened: %s", place, key.failure());
  } else if (lookup == HomeLookup::kNoMemory) {
    formText(*why, sizeof *why, "no memory to read %s", place);
  } else {
    formText(*why, sizeof *why, "%s cannot be read: %s", place, key.failure());
  }
}

}  // namespace

HomeLookup readKorvaneHome(char** home, char (*why)[kHomeFailureSize]) {
  platform::RegistryKey key;
  HomeLookup lookup = HomeLookup::kRead;
  size_t size = 0;
  char* block = nullptr;
  if (!key.openLocalMachine(kKorvaneKey)) {
    lookup = HomeLookup::kNoKey;
  } else if (!key.queryValue(kKorvaneHomeValue, nullptr, &size)) {
    lookup = HomeLookup::kNoValueSize;
  } else if ((block = static_cast<char*>(std::malloc(size + 1))) == nullptr) {
    lookup = HomeLookup::kNoMemory;
  } else {
    *home = block;
    block[0] = '\0';
    if (!key.queryValue(kKorvaneHomeValue, block, &size)) {
      lookup = HomeLookup::kNoValue;
    } else {
      // Data stored without a terminating zero ends at its last byte; data
      // with a zero byte ends at the first one.
      block[size] = '\0';
    }
  }
  if (lookup != HomeLookup::kRead) sayWhy(why, lookup, key);
  return lookup;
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
