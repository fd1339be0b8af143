// SPDX-License-Identifier: Apache-2.0
// A key of the registry under HKEY_LOCAL_MACHINE, opened for reading, and
// the data of its values.
//
// On Windows this is the Windows registry itself (RegOpenKeyExA with
// KEY_READ, RegQueryValueExA, RegCloseKey); a value's data comes as stored,
// strings in the process's code page. Elsewhere a file-backed registry stands
// in for it: a key "A\B\C" is the folder <root>/HKEY_LOCAL_MACHINE/A/B/C,
// and a value is the file of that name in its key's folder. The root is
// $KV_REGISTRY_DIR, or /etc/kv-registry. A value's data is the file's
// bytes, less one final line feed; the file is read only when it is a
// regular file of at most kMostValueBytes, so that a FIFO, a device or a
// file that never ends cannot hold or fill the process.
#ifndef KV_PLATFORM_REGISTRY_H
#define KV_PLATFORM_REGISTRY_H

#include <cstddef>

namespace cpci::platform {

// The root folder of the file-backed registry: $KV_REGISTRY_DIR, or the
// default when it is unset or empty. Null where the system's own registry
// is used.
const char* registryRoot();

// Where the value `name` of the key `subKey` ("A\B\C") under
// HKEY_LOCAL_MACHINE is kept, in the words a person would look it up by
// (here the path of its file). False when that does not fit in `size`.
bool describeLocalMachineValue(const char* subKey, const char* name, char* out, size_t size);

// The most bytes a value file of the file-backed registry may hold.
inline constexpr size_t kMostValueBytes = 65536;

// Room for the system's words on a failure.
inline constexpr size_t kRegistryFailureSize = 160;

// The key `subKey` under HKEY_LOCAL_MACHINE in the words a person would
// look it up by: its name, and here the folder that holds it. False when
// that does not fit in `size`.
bool describeLocalMachineKey(const char* subKey, char* out, size_t size);

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens `subKey` ("A\B\C") under HKEY_LOCAL_MACHINE; false when the key
  // does not exist or cannot be read.
  bool openLocalMachine(const char* subKey);
  // With `data` null: sets `*size` to the value's data size. Otherwise reads
  // at most `*size` bytes into `data` and sets `*size` to the count read.
  // False when the value does not exist or cannot be read (on Windows also
  // when its data is larger than `*size`).
  bool queryValue(const char* name, char* data, size_t* size) const;
  void close();
  // Why the last openLocalMachine or queryValue that failed did, in the
  // system's words ("No such file or directory", "a FIFO, not a regular
  // file"); "" after one that succeeded.
  const char* failure() const { return failure_; }

 private:
  // The open key: its folder (a malloc'd text) in the file-backed registry,
  // its HKEY on Windows; null when none is open.
  void* key_ = nullptr;
  mutable char failure_[kRegistryFailureSize] = "";
};

}  // namespace cpci::platform

#endif  // KV_PLATFORM_REGISTRY_H
