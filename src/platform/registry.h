// A file-backed registry in place of the Windows registry: a key
// "A\B\C" under HKEY_LOCAL_MACHINE is the folder
// <root>/HKEY_LOCAL_MACHINE/A/B/C, and a value is the file of that name in
// its key's folder. The root is $KV_REGISTRY_DIR, or /etc/kv-registry.
// A value's data is the file's bytes, less one final line feed.
#ifndef KV_PLATFORM_REGISTRY_H
#define KV_PLATFORM_REGISTRY_H

#include <cstddef>

namespace platform {

// The root folder of the file-backed registry: $KV_REGISTRY_DIR, or the
// default when it is unset or empty. Null where the system's own registry
// is used.
const char* registryRoot();

// Where the value `name` of the key `subKey` ("A\B\C") under
// HKEY_LOCAL_MACHINE is kept, in the words a person would look it up by
// (here the path of its file). False when that does not fit in `size`.
bool describeLocalMachineValue(const char* subKey, const char* name, char* out, size_t size);

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens `subKey` ("A\B\C") under HKEY_LOCAL_MACHINE; false when its folder
  // does not exist or cannot be read.
  bool openLocalMachine(const char* subKey);
  // With `data` null: sets `*size` to the value's data size. Otherwise reads
  // at most `*size` bytes into `data` and sets `*size` to the count read.
  // False when the value does not exist or cannot be read.
  bool queryValue(const char* name, char* data, size_t* size) const;
  void close();

 private:
  char* folder_ = nullptr;
};

}  // namespace platform

#endif  // KV_PLATFORM_REGISTRY_H
