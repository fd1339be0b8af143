// SPDX-License-Identifier: Apache-2.0
// The separator of the parts of a file path, as a string literal that joins
// the literals beside it: "\\" on Windows, "/" elsewhere. Paths that the
// collector forms (script folder, end-of-collection script, cache folder)
// use it, so that a path reads as the system's own in records and commands.
#ifndef KV_PLATFORM_PATH_SEPARATOR_H
#define KV_PLATFORM_PATH_SEPARATOR_H

#ifdef _WIN32
#define KV_PATH_SEPARATOR "\\"
#else
#define KV_PATH_SEPARATOR "/"
#endif

#endif  // KV_PLATFORM_PATH_SEPARATOR_H
