// SPDX-License-Identifier: Apache-2.0
// Setting and removing environment variables in tests, the same way on
// POSIX and on Windows, where the C runtime's copy of the environment and
// the process's own are changed together.
#ifndef KV_TESTS_SUPPORT_TEST_ENVIRONMENT_H
#define KV_TESTS_SUPPORT_TEST_ENVIRONMENT_H

#include <cstdlib>
#include <string>

// Sets `name` to `value`. On Windows an empty value removes the variable,
// as the C runtime does.
inline void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv((std::string(name) + "=" + value).c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void unsetEnvironment(const char* name) {
#ifdef _WIN32
  _putenv((std::string(name) + "=").c_str());
#else
  unsetenv(name);
#endif
}

#endif  // KV_TESTS_SUPPORT_TEST_ENVIRONMENT_H
