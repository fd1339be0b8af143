// SPDX-License-Identifier: Apache-2.0
// The separator of the parts of a file path, as a string literal that joins
// the literals beside it: "\\" on Windows, "/" elsewhere. Paths that the
// collector forms (script folder, end-of-collection script, cache folder)
// use it, so that a path reads as the system's own in records and commands.
// And whether a path names the same file from whatever folder a process
// works in, and the folder that a path lies in.
#ifndef KV_PLATFORM_PATH_SEPARATOR_H
#define KV_PLATFORM_PATH_SEPARATOR_H

#include <cstddef>
#include <cstring>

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

// The folder that `path` lies in, into `folder` of `size` bytes: what comes
// before its last separator, the root's own separator kept ("/", "C:\\"),
// or "." for a bare name. False when it does not fit.
inline bool folderOfPath(const char* path, char* folder, size_t size) {
  const char* end = nullptr;  // where the folder's path ends
  for (const char* at = path; *at != '\0'; ++at) {
    if (isPathSeparator(*at)) end = at;
  }
  if (end == nullptr) {
    path = ".";
    end = path + 1;
  } else if (end == path || (end == path + 2 && path[1] == ':')) {
    ++end;  // the root keeps its separator
  }
  auto length = static_cast<size_t>(end - path);
  if (length >= size) return false;
  std::memcpy(folder, path, length);
  folder[length] = '\0';
  return true;
}

}  // namespace cpci::platform

#endif  // KV_PLATFORM_PATH_SEPARATOR_H
