// SPDX-License-Identifier: Apache-2.0
// Placing the script stand-in (tests/support/script_standin.cpp): a copy
// of the program that follows the steps written beside it.
#ifndef KV_TESTS_SUPPORT_STANDIN_H
#define KV_TESTS_SUPPORT_STANDIN_H

#include <string>

#include "support/temp_folder.h"

// Puts the stand-in at `relative` in `folder` (with the system's ending for
// programs; copied once, later calls only change the steps) and `steps` in
// `relative`.steps beside it. Its path, or "" when it could not be copied.
std::string placeStandIn(const TempFolder& folder, const std::string& relative, const std::string& steps);

#endif  // KV_TESTS_SUPPORT_STANDIN_H
