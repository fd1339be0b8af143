// SPDX-License-Identifier: Apache-2.0
// The setup check's driver: it runs the items in the order a serving
// collector meets what they look at, the agent's port first, then the
// scripts, the cache folder and the variables that shape a run, and closes
// with a line per group (setup_check_report.h). The paths are formed by the
// start-up code itself (working_paths.h), so that the check sees what a
// serving collector would see.
#include "collector/setup_check.h"

#include <cstdio>

#include "collector/setup_check_cache_folder.h"
#include "collector/setup_check_environment.h"
#include "collector/setup_check_homes.h"
#include "collector/setup_check_report.h"
#include "collector/setup_check_scripts.h"
#include "collector/setup_check_trust.h"
#include "collector/working_paths.h"
#include "platform/cache_folder.h"

namespace kv_client {

namespace {

// The cache folder's items, on the folder opened as a run opens it: its way
// judged first, then the folder opened, then its lock taken.
void checkCacheFolderItems(SetupReport& report, const CollectorContext& context) {
  platform::CacheFolder cache;
  if (context.cache_home[0] != '\0') cache.open(context.cache_home, korvaneHomeLength(context.cache_home));
  checkCacheFolder(report, context, cache);
  checkCacheFileNames(report, context);
  if (context.cache_home[0] == '\0') return;
  checkWhoMayChangeCacheFolder(report, context, cache);
  checkCacheFolderLock(report, context, cache);
}

}  // namespace

int checkSetup() {
  SetupReport report;
  CollectorContext context;
  report.writeHeading();
  checkAgentPort(report);
  checkAgentHome(report, context);
  bool scriptFolderFound = checkScripts(report, context);
  checkWhoMayChangeScripts(report, context, scriptFolderFound);
  checkKorvaneHome(report, context);
  checkCacheFolderItems(report, context);
  checkTrace(report);
  checkScriptTimeout(report);
  checkRowBufferSize(report);
  checkRegistryFolder(report);
  int result = report.summarize(context.setup_ok);
  std::fflush(stdout);
  return result;
}

}  // namespace kv_client
