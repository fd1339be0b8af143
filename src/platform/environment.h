// The process environment, read as it is.
#ifndef KV_PLATFORM_ENVIRONMENT_H
#define KV_PLATFORM_ENVIRONMENT_H

namespace platform {

// The variable's value, or null when it is not set. The text belongs to the
// environment.
const char* environmentValue(const char* name);

}  // namespace platform

#endif  // KV_PLATFORM_ENVIRONMENT_H
