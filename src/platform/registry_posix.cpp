// SPDX-License-Identifier: Apache-2.0
// The file-backed registry on POSIX.
#include "registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include "environment.h"

namespace cpci::platform {

namespace {

constexpr const char* kDefaultRoot = "/etc/kv-registry";

// Reads the whole value file; the caller frees *data. Drops one final line feed.
bool readValueFile(const char* path, char** data, size_t* size) {
  FILE* file = std::fopen(path, "rbe");
  if (file == nullptr) return false;
  size_t capacity = 256, length = 0;
  char* bytes = static_cast<char*>(std::malloc(capacity));
  bool ok = bytes != nullptr;
  while (ok) {
    if (length == capacity) {
      char* grown = static_cast<char*>(std::realloc(bytes, capacity * 2));
      if (grown == nullptr) {
        ok = false;
        break;
      }
      bytes = grown;
      capacity *= 2;
    }
    size_t got = std::fread(bytes + length, 1, capacity - length, file);
    length += got;
    if (got == 0) {
      ok = !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  if (!ok) {
    std::free(bytes);
    return false;
  }
  if (length > 0 && bytes[length - 1] == '\n') --length;
  *data = bytes;
  *size = length;
  return true;
}

void toSlashes(char* path) {
  for (char* p = path; *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }
}

}  // namespace

const char* registryRoot() {
  const char* root = environmentValue("KV_REGISTRY_DIR");
  return root == nullptr || *root == '\0' ? kDefaultRoot : root;
}

bool describeLocalMachineValue(const char* subKey, const char* name, char* out, size_t size) {
  int length = std::snprintf(out, size, "%s/HKEY_LOCAL_MACHINE/%s/%s", registryRoot(), subKey, name);
  if (length < 0 || static_cast<size_t>(length) >= size) return false;
  toSlashes(out);
  return true;
}

bool RegistryKey::openLocalMachine(const char* subKey) {
  close();
  const char* root = registryRoot();
  size_t length = std::strlen(root) + std::strlen("/HKEY_LOCAL_MACHINE/") + std::strlen(subKey) + 1;
  char* folder = static_cast<char*>(std::malloc(length));
  if (folder == nullptr) return false;
  std::snprintf(folder, length, "%s/HKEY_LOCAL_MACHINE/%s", root, subKey);
  toSlashes(folder);
  DIR* dir = opendir(folder);
  if (dir == nullptr) {
    std::free(folder);
    return false;
  }
  closedir(dir);
  key_ = folder;
  return true;
}

bool RegistryKey::queryValue(const char* name, char* data, size_t* size) const {
  const char* folder = static_cast<const char*>(key_);
  if (folder == nullptr || name == nullptr || size == nullptr) return false;
  if (std::strchr(name, '/') != nullptr || std::strcmp(name, "..") == 0) return false;
  size_t length = std::strlen(folder) + std::strlen(name) + 2;
  char* path = static_cast<char*>(std::malloc(length));
  if (path == nullptr) return false;
  std::snprintf(path, length, "%s/%s", folder, name);
  char* bytes = nullptr;
  size_t stored = 0;
  bool ok = readValueFile(path, &bytes, &stored);
  std::free(path);
  if (!ok) return false;
  if (data != nullptr) {
    if (stored > *size) stored = *size;
    std::memcpy(data, bytes, stored);
  }
  *size = stored;
  std::free(bytes);
  return true;
}

void RegistryKey::close() {
  std::free(key_);
  key_ = nullptr;
}

}  // namespace cpci::platform
