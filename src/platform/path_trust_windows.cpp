// SPDX-License-Identifier: Apache-2.0
// On Windows a path's safety is a matter of access lists, which the setup
// check judges (path_probe_windows.cpp); owners and modes in the POSIX sense
// do not exist, so every path is taken as trusted here.
#include "path_trust.h"

namespace cpci::platform {

JudgingRound::JudgingRound() = default;

void JudgingRound::end() { open_ = false; }

PathTrust verifyFolderPath(const char*, size_t) { return PathTrust{}; }

PathTrust verifyFilePath(const char*) { return PathTrust{}; }

}  // namespace cpci::platform
