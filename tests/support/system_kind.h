// SPDX-License-Identifier: Apache-2.0
// Which system the tests run on, for the few cases that hold on one only.
// Such a test skips itself elsewhere with its reason (GTEST_SKIP), never
// silently. And whether the build's allocator is the plain one, for the
// figures of resident memory.
#ifndef KV_TESTS_SUPPORT_SYSTEM_KIND_H
#define KV_TESTS_SUPPORT_SYSTEM_KIND_H

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// False when this build runs under AddressSanitizer, whose allocator holds
// freed memory in quarantine and keeps state of its own resident: a figure
// of resident memory is then not the collector's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainAllocator = false;
#elif defined(__has_feature)
constexpr bool kPlainAllocator = !__has_feature(address_sanitizer);
#else
constexpr bool kPlainAllocator = true;
#endif

#endif  // KV_TESTS_SUPPORT_SYSTEM_KIND_H
