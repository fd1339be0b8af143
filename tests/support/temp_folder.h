// SPDX-License-Identifier: Apache-2.0
// TempFolder for the tests: a fresh folder for one test, removed with all it
// holds when the object goes. It is the agent side's own (see there); the
// standard headers are the ones tests have long had from here.
#ifndef KV_TESTS_SUPPORT_TEMP_FOLDER_H
#define KV_TESTS_SUPPORT_TEMP_FOLDER_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agent_side/temp_folder.h"

#endif  // KV_TESTS_SUPPORT_TEMP_FOLDER_H
