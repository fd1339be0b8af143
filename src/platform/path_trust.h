// SPDX-License-Identifier: Apache-2.0
// Whether a path can be changed by anyone but root and this process's user.
// On a shared host the collector runs scripts and removes and creates files
// in the cache folder, often as a user with privileges; a user who could
// rename a folder on the way to either, or replace a script, could make it
// run a program or use a folder of their choosing. The rule is the one
// OpenSSH calls StrictModes:
//   - every folder on the way (the root folder included) and every symbolic
//     link met on the way belongs to root or this user;
//   - no folder on the way is writable by others, unless it has the sticky
//     bit (then only an entry's owner may rename or remove it, as in /tmp);
//   - a file itself (a script) belongs to root or this user and is not
//     writable by others.
// A folder or file writable by its group is allowed but named, since a group
// of administrators is common; root's own group (gid 0) holds the
// administrator alone and is not named. Access lists count as modes do: a
// named user who may write is another user who may write, a named group
// that may write is a group that may. Links are followed, and the folders
// that their targets lie in are judged like any other on the way.
//
// A product's installation folder commonly belongs to the product's own
// account. The way to a folder may name such a home: its owner is then
// trusted, as root and this user are, for the home folder and the folders
// below it on the way (it controls their content already), but not for a
// symbolic link there (a link of its own could send the collector's
// removals anywhere), nor for anything above the home.
//
// Only a component that does not exist ends a walk early: the path is then
// judged as far as it goes, since what is not there cannot be used either.
// A walk that cannot finish (a component that cannot be looked at, an
// access list that cannot be read, more than 40 links, a way longer than
// the room here) is a refusal: what it could not judge might be anyone's.
//
// Walking a path costs one lstat per component (and a readlink per link).
// Since a folder can change while the collector lives, every call judges
// the path as it stands; on Linux a verdict is given back without a walk
// while the system reports no change of anything it depends on
// (path_watch.h), and the way is walked again after any such change.
// On Windows, where access lists and not owners and modes decide, every path
// is taken as trusted here; the setup check judges access lists there.
#ifndef KV_PLATFORM_PATH_TRUST_H
#define KV_PLATFORM_PATH_TRUST_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "path_probe.h"

namespace cpci::platform {

enum class Trust {
  kTrusted,        // only root and this user can change the path
  kGroupWritable,  // as kTrusted, but a group may write a component: worth a warning
  kUntrusted,      // another user could change a component
};

// What would make the component at fault trusted.
enum class TrustFix {
  kNone,
  kChangeOwner,           // give it to the account fixOperand names (root, or the home's owner)
  kChangeLinkOwner,       // give the symbolic link itself to root (or this user)
  kRemoveOthersWrite,     // take away the write permission of others
  kRemoveGroupWrite,      // take away the write permission of its group
  kRemoveAccessEntries,   // remove the access list entries that fixOperand names ("u:name,g:name")
  kClearAccessList,       // remove every named entry of its access list (too many to name)
  kLetSearch,             // the component could not be looked at: let this user search the folder above it
  kShortenWay,            // the way is too long, or has too many links, to be judged
  kFindFailure,           // the system failed to tell; the reason gives its words
};

// Room for a component's path: links can make it longer than the path given.
inline constexpr size_t kTrustPathSize = 4096;

struct PathTrust {
  // Trusted, with empty texts. The rest of their room is not cleared: a
  // path is judged on every run, and that costs nothing it need not.
  PathTrust() {
    component[0] = '\0';
    reason[0] = '\0';
    fixOperand[0] = '\0';
  }
  // A copy takes the texts as far as they go, not their whole room: the
  // cache folder keeps the verdict of every run.
  PathTrust(const PathTrust& other) { *this = other; }
  PathTrust& operator=(const PathTrust& other) {
    if (this == &other) return *this;
    trust = other.trust;
    fix = other.fix;
    std::memcpy(component, other.component, std::strlen(other.component) + 1);
    std::memcpy(reason, other.reason, std::strlen(other.reason) + 1);
    std::memcpy(fixOperand, other.fixOperand, std::strlen(other.fixOperand) + 1);
    keptSince = other.keptSince;
    return *this;
  }

  Trust trust = Trust::kTrusted;
  TrustFix fix = TrustFix::kNone;
  // With kGroupWritable and kUntrusted: the component at fault (the first
  // such from the root down) and why, in words that follow its path ("is
  // writable by every user (mode 0777) and has no sticky bit").
  char component[kTrustPathSize];
  char reason[kReasonSize];
  // What the fix names besides the component: the account to give it to
  // (kChangeOwner), the entries to remove (kRemoveAccessEntries); else "".
  char fixOperand[kReasonSize];
  // Nonzero while the verdict is kept (on Linux, path_watch.h): the same
  // number at every judging for as long as nothing on the way has changed
  // since the walk that judged it, so that what was opened by that path
  // then is what the path names now. 0 when the way is not kept.
  uint64_t keptSince = 0;
};

// The judgings of one run, made one right after the other (the script's way,
// then the cache folder's): while a round lives, on Linux they take in what
// the system reported once, at the first, and the verdicts are those of that
// moment (path_watch.h). Elsewhere a round changes nothing.
class JudgingRound {
 public:
  JudgingRound();
  ~JudgingRound() { end(); }
  JudgingRound(const JudgingRound&) = delete;
  JudgingRound& operator=(const JudgingRound&) = delete;
  // Ends the round before its end of life; later calls do nothing.
  void end();

 private:
  bool open_ = true;
};

// Judges the way to the folder `folder`: every folder above it and every
// symbolic link on the way, its own name included. The folder itself may be
// anyone's and writable by anyone: files in it are opened without following
// links and only as regular files. When `homeLength` is not 0, the first
// `homeLength` bytes of `folder`, followed by a separator, name the home
// whose owner is trusted for the folders from it down.
PathTrust verifyFolderPath(const char* folder, size_t homeLength = 0);

// Judges the file `file` (a script) and every folder above it, with the
// links on the way.
PathTrust verifyFilePath(const char* file);

}  // namespace cpci::platform

#endif  // KV_PLATFORM_PATH_TRUST_H
