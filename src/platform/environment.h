// SPDX-License-Identifier: Apache-2.0
// The process environment, read as it is.
#ifndef KV_PLATFORM_ENVIRONMENT_H
#define KV_PLATFORM_ENVIRONMENT_H

namespace cpci::platform {

// The variable's value, or null when it is not set. The text belongs to the
// environment.
const char* environmentValue(const char* name);

// Every variable of the environment as a "NAME=value" text, in the
// environment's order, ending with a null pointer. The array and its texts
// belong to the environment and stay valid until it changes.
const char* const* environmentEntries();

}  // namespace cpci::platform

#endif  // KV_PLATFORM_ENVIRONMENT_H
