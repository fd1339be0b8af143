// The process environment on POSIX.
#include "environment.h"

#include <cstdlib>

namespace platform {

const char* environmentValue(const char* name) { return name == nullptr ? nullptr : std::getenv(name); }

}  // namespace platform
