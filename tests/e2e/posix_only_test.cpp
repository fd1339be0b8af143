// SPDX-License-Identifier: Apache-2.0
// The end-to-end tests that hold only on POSIX, built in their place on
// Windows so that a run there shows each of them skipped, with its reason.
#include <gtest/gtest.h>

namespace {

TEST(PosixOnlyEndToEnd, SetupCheck) {
  GTEST_SKIP() << "setup_check_test: it runs the check as another user (setuid, groups) and reads its output "
                  "with poll()";
}

}  // namespace
