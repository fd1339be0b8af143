// SPDX-License-Identifier: Apache-2.0
// POSIX only: knowing that a way judged before (path_trust.h) is still as it
// was, without looking at each of its components again. The collector
// judges the way to its script and to its cache folder before every run;
// walked in full, that is one lstat per component, most of what judging
// costs. A verdict is kept instead, together with what it depends on, and
// the system is asked to report every change of that:
//   - each folder on the way, each link met and the judged file itself are
//     watched (inotify) for changes of their own: owner, group, mode
//     (IN_ATTRIB, whichever name they are changed through), removal, rename;
//   - in each folder, the entry that the way goes on through: created,
//     removed, renamed or replaced, its owner or mode changed. Other entries
//     of the folder do not count, so that files that others make in /tmp,
//     say, drop nothing;
//   - the mount table, since a file system mounted on the way or taken off
//     it changes the way without any of the above.
// Every component is watched before it is looked at, its folder before it,
// from the root folder down; so whatever changes after the walk looked at a
// component is reported. A kept verdict is given back only while nothing at
// all has been reported about its way: any such report, a lost report (the
// queue overflowed), a watch that ended, or a change of the mount table
// drops every kept verdict, and the next judging walks the way in full.
//
// A way is kept only when every component that the verdict depends on lies
// on a file system whose every change goes through this kernel, which then
// reports it: ext2/3/4, XFS, Btrfs, tmpfs, F2FS. A network file system
// (NFS, CIFS), FUSE and overlays can change without this kernel seeing it.
// A way that cannot be kept (such a file system, a component this user may
// not read and so not watch, no watch left, a relative path, which depends
// on the working folder) is judged in full at every judging, for the
// process's life. The cache folder itself is not watched: its files come
// and go with every run, and the verdict does not depend on them.
#ifndef KV_PLATFORM_PATH_WATCH_H
#define KV_PLATFORM_PATH_WATCH_H

#include <pthread.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "path_trust.h"

namespace cpci::platform {

enum class WayRecall {
  kKept,    // the verdict kept is given back: nothing on the way changed
  kRecord,  // walk the way and record it (the calls below), then keep()
  kWalk,    // walk the way without recording it: it cannot be kept
};

class PathWatch {
 public:
  PathWatch() = default;
  PathWatch(const PathWatch&) = delete;
  PathWatch& operator=(const PathWatch&) = delete;

  // Looks for a kept verdict of the way to `path` (a file's way when
  // `isFile`; a home of `homeLength` bytes named in it, path_trust.h),
  // after taking in what the system has reported since the last look.
  // kKept: `verdict` holds it.
  WayRecall recall(const char* path, bool isFile, size_t homeLength, PathTrust& verdict);

  // While recording: watches the component `path` (a link itself, not its
  // target) and returns its watch; -1 when it cannot be watched, with errno
  // set (ENOENT: there is nothing there).
  int watch(const char* path);
  // The verdict depends on the component watched as `watch` itself.
  void dependOnComponent(int watch);
  // The verdict depends on the entry `name` (`length` bytes) of the folder
  // watched as `folder`.
  void dependOnEntry(int folder, const char* name, size_t length);
  // The verdict depends on the component `path` as `status` shows it: its
  // file system must report its changes (a component on the same device as
  // the one before costs nothing).
  void dependOnFileSystem(const char* path, const struct stat& status);
  // The way cannot be kept: it is judged in full from now on.
  void giveUp();
  // Ends the recording: keeps `verdict` for the way, unless it was given up,
  // and numbers it (keptSince).
  void keep(PathTrust& verdict);
  // True while a recording goes on and has not been given up.
  bool recording() const { return recording_; }

  // A round: the judgings of one run, made one right after the other. From
  // its first recall to endRound(), the calling thread's recalls take in
  // the system's reports and read the process's user once, at that first
  // recall, so that every verdict of the round is of that moment. A change
  // reported during the round is taken in at the next recall after it, as
  // one made just after the round would be.
  void beginRound();
  void endRound();

  // How many ways were walked (not given back kept) so far: for tests.
  long waysWalked() const { return waysWalked_; }

  // In a child made by fork: the watch's descriptors are shared with the
  // parent, whose reports the child must not take; the child's next
  // judging starts with descriptors and kept ways of its own.
  void leaveToTheParent();

 private:
  struct Dependency {
    int watch;
    uint32_t nameStart;   // in names_ while recording, in the way's text once kept
    uint32_t nameLength;  // 0: the component itself
  };
  struct Way;

  static constexpr size_t kMostDependencies = 128;
  // The collector judges five ways (three scripts, end_collector, the cache
  // folder); a process that judges more keeps this many.
  static constexpr size_t kMostWays = 32;

  bool open();
  void takeInReports();
  bool reportMatters(int watch, uint32_t mask, const char* name) const;
  void forgetKeptWays();
  Way* find(const char* path, bool isFile, size_t homeLength) const;
  void addWay(PathTrust* verdict);

  int inotify_ = -1;
  int mounts_ = -1;
  bool unusable_ = false;  // no inotify or no mount table: nothing is kept
  bool inheritedByFork_ = false;
  Way* ways_ = nullptr;    // kept ways, and ways that cannot be kept
  size_t wayCount_ = 0;
  bool anyKept_ = false;
  long waysWalked_ = 0;
  uint64_t waysKept_ = 0;

  // The round, while one is open: its thread, and whether it has looked.
  bool inRound_ = false;
  pthread_t roundThread_{};
  bool roundLooked_ = false;
  uid_t user_ = 0;  // the process's user at the last look

  bool recording_ = false;
  const char* recordedPath_ = nullptr;
  bool recordedIsFile_ = false;
  size_t recordedHomeLength_ = 0;
  Dependency recorded_[kMostDependencies];
  size_t recordedCount_ = 0;
  char names_[kTrustPathSize];
  size_t namesUsed_ = 0;
  dev_t lastDevice_ = 0;
  bool deviceChecked_ = false;
};

// The process's one watch, and the lock that every use of it holds.
PathWatch& pathWatch();
void lockPathWatch();
void unlockPathWatch();

}  // namespace cpci::platform

#endif  // KV_PLATFORM_PATH_WATCH_H
