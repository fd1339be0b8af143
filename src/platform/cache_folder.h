// SPDX-License-Identifier: Apache-2.0
// The cache folder, held open for collection runs. It is opened only after
// the way to it has been judged (path_trust.h), and every operation on a
// cache file names the file relative to the open folder (text_file.h): on
// POSIX through the folder's descriptor (openat, unlinkat, fstatat); on
// Windows the open folder cannot be renamed or removed while it is held. So
// what was judged and what is used are the same folder, whatever happens to
// the names on the way meanwhile. On Linux the folder stays open from one run
// to the next while the way to it is kept unchanged (path_watch.h), so that
// the path, unchanged, still names the folder that is open; on any change
// of the way it is opened anew.
//
// The folder also has a lock, so that collection runs of one folder take
// turns: two collectors of one installation (two agents on one host, or a
// run by hand beside the agent's) would otherwise meet at the same cache
// file names, which follow the request ids alone. The lock belongs to the
// open folder and goes with it when the folder is closed or the process
// ends. On POSIX it is flock on the folder's descriptor; on Windows a named
// mutex derived from the folder's own path.
#ifndef KV_PLATFORM_CACHE_FOLDER_H
#define KV_PLATFORM_CACHE_FOLDER_H

#include <cstdint>
#include <cstring>

#include "deadline.h"
#include "path_trust.h"
#include "text_file.h"

namespace cpci::platform {

enum class LockOutcome {
  kTaken,       // held now (also for a folder that is not open: nothing to guard)
  kStillHeld,   // another holder kept it until the deadline
  kUnreadable,  // none to be had: this user may not read the folder (POSIX)
  kFailed,      // none to be had: its file system keeps no such locks (NFS
                // without local locks), or the system refused
};

// What describeLockHolder() says of a holder that the system does not name.
inline constexpr char kUnknownLockHolder[] = "another process";

class CacheFolder {
 public:
  CacheFolder() = default;
  ~CacheFolder() { close(); }
  CacheFolder(const CacheFolder&) = delete;
  CacheFolder& operator=(const CacheFolder&) = delete;

  // Judges the way to the folder `path` (with or without a final separator)
  // and, when no other user could change it, opens the folder, or keeps the
  // one open from before when it was opened by the same path and the way
  // has not changed since (Linux). kDone: open.
  // kMissing: nothing stands at `path` (the description gives the system's
  // words, for a file that cannot be created there). kFailed: the way is not trusted
  // (trust() says which component and why) or the folder did not open (the
  // description gives the system's words). A group-writable way opens, and
  // trust() names it. `homeLength`: the home named at the start of `path`,
  // whose owner is trusted for the folders from it down (path_trust.h).
  FileResult open(const char* path, size_t homeLength = 0);
  bool isOpen() const { return handle_ != -1; }
  // What the last open() returned. The file operations on a folder that is
  // not open answer with it: kMissing for every name in a missing folder,
  // the same failure for every name in one that did not open.
  const FileResult& opening() const { return opening_; }
  const PathTrust& trust() const { return trust_; }
  // A descriptor on POSIX, a HANDLE on Windows; -1 when not open.
  intptr_t handle() const { return handle_; }
  // The folder's path as given to open(), with a final separator.
  const char* path() const { return path_; }
  // The name that `file`, a path formed from this folder's path, has in the
  // folder: what follows the folder's path. Null when `file` does not begin
  // with it.
  const char* nameOf(const char* file) const {
    size_t length = std::strlen(path_);
    if (length == 0 || std::strncmp(file, path_, length) != 0) return nullptr;
    return file + length;
  }

  // Takes the folder's lock, waiting for another holder until `until`
  // passes (a deadline that is not set waits as long as it takes). With
  // kUnreadable and kFailed `reason` holds the system's words; the folder
  // stays open, and its files can be used all the same.
  LockOutcome lock(const Deadline& until, char (&reason)[kReasonSize]);
  // The process that holds the lock now, as "process 1234 (kv_client)", into
  // `holder`; false, with "another process" there, when the system does not
  // tell.
  bool describeLockHolder(char (&holder)[kReasonSize]) const;
  // Gives the lock back at the end of a run. On Linux the folder stays open
  // for the next open() of the same path; elsewhere it is closed.
  void release();
  // Closes the folder, which gives its lock back.
  void close();

 private:
  intptr_t handle_ = -1;
#ifdef _WIN32
  intptr_t lock_ = -1;  // the mutex, while it is held or waited for
#else
  bool readable_ = true;  // open for reading, as its lock needs
  uint64_t openedUnder_ = 0;  // the kept verdict (keptSince) it was opened under
#endif
  bool locked_ = false;
  FileResult opening_{FileOutcome::kFailed, "the folder is not open"};
  PathTrust trust_;
  char path_[kTrustPathSize] = "";
};

}  // namespace cpci::platform

#endif  // KV_PLATFORM_CACHE_FOLDER_H
