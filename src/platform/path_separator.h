// SPDX-License-Identifier: Apache-2.0
// The separator of the parts of a file path, as a string literal that joins
// the literals beside it: "\\" on Windows, "/" elsewhere. Paths that the
// collector forms (script folder, end-of-collection script, cache folder)
// use it, so that a path reads as the system's own in records and commands.
// And whether a path names the same file from whatever folder a process
// works in.
#ifndef KV_PLATFORM_PATH_SEPARATOR_H
#define KV_PLATFORM_PATH_SEPARATOR_H

#ifdef _WIN32
#define KV_PATH_SEPARATOR "\\"
#else
#define KV_PATH_SEPARATOR "/"
#endif

namespace cpci::platform {

// True when `c` separates the parts of a path: "\" or "/" on Windows, "/"
// elsewhere.
inline bool isPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// True when `path` does not depend on the working folder: it starts at the
// root, "/"; on Windows at a drive's root (C:\ or C:/) or at a share
// (\\server\share), while C:x and \x depend on the working folder or drive.
inline bool isAbsolutePath(const char* path) {
#ifdef _WIN32
  bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
  return (drive && isPathSeparator(path[2])) || (isPathSeparator(path[0]) && isPathSeparator(path[1]));
#else
  return path[0] == '/';
#endif
}

}  // namespace cpci::platform

#endif  // KV_PLATFORM_PATH_SEPARATOR_H
