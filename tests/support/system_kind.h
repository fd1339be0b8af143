// SPDX-License-Identifier: Apache-2.0
// Which system the tests run on, for the few cases that hold on one only.
// Such a test skips itself elsewhere with its reason (GTEST_SKIP), never
// silently.
#ifndef KV_TESTS_SUPPORT_SYSTEM_KIND_H
#define KV_TESTS_SUPPORT_SYSTEM_KIND_H

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

#endif  // KV_TESTS_SUPPORT_SYSTEM_KIND_H
