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

namespace platform {

// True when `path` does not depend on the working folder: it starts at the
// root, "/"; on Windows at a drive's root (C:\ or C:/) or at a share
// (\\server\share), while C:x and \x depend on the working folder or drive.
inline bool isAbsolutePath(const char* path) {
#ifdef _WIN32
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
  return (drive && separator(path[2])) || (separator(path[0]) && separator(path[1]));
#else
  return path[0] == '/';
#endif
}

}  // namespace platform

#endif  // KV_PLATFORM_PATH_SEPARATOR_H
