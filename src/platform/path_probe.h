// SPDX-License-Identifier: Apache-2.0
// Looking at files and folders without using them: what a path is, which
// folder on the way to it this user may not search, whether this user may
// run a file or create and delete a file in a folder, and whether other
// users may write to a folder. The collector's
// setup check is built on these; nothing here changes what it looks at, but
// for the trial file that it creates and deletes again.
#ifndef KV_PLATFORM_PATH_PROBE_H
#define KV_PLATFORM_PATH_PROBE_H

#include <cstddef>

namespace cpci::platform {

enum class PathKind {
  kMissing,      // nothing of that name (or a link to nothing, or a path through a file)
  kRegularFile,  // a regular file, or a link to one
  kFolder,       // a folder, or a link to one
  kOther,        // a device, FIFO, socket and the like
  kUnreachable,  // the system would not say (no search permission, ...)
};

// Room for the system's words on a failure.
inline constexpr size_t kReasonSize = 160;

// The user the probes speak of: this process's user, by name and number
// (its uid on POSIX, its SID on Windows).
void describeUser(char (&out)[kReasonSize]);

// What `path` is, links followed. For kUnreachable `reason` holds the
// system's words.
PathKind probePath(const char* path, char (&reason)[kReasonSize]);

// The class of a mode that decides for this user, as chmod names them: the
// owner's (u), the group's (g) or everyone else's (o).
enum class ModeClass { kNone, kOwner, kGroup, kOthers };

// The first folder above `path`, from the root folder (or, for a relative
// path, the working folder) down, that this user may not search, so that
// nothing below it can be looked at: its path into `folder` (`size` bytes)
// and in `grant` the class of its mode whose search permission would let
// this user through; kNone when that class has it already (an access list
// or a security module refuses). False when there is no such folder, or the
// system does not tell (never on Windows, where access lists decide).
bool findUnsearchableFolder(const char* path, char* folder, size_t size, ModeClass* grant);

// True when this user may execute the file `path`.
bool mayExecute(const char* path, char (&reason)[kReasonSize]);

// True unless the file `path` plainly cannot be started directly, without a
// shell. On POSIX that is a file that is neither a program (ELF) nor begins
// with a #! line; on Windows, where the extension decides, a file that is
// not a .bat or .cmd file, nor a .exe or .com file that begins as a program
// does ("MZ"). A program this user cannot read counts as startable (a
// program need not be readable to run).
bool startsDirectly(const char* path);

// Why a trial of tryCreateAndDelete failed, where the remedies differ.
enum class WriteRefusal {
  kNone,                // it did not fail
  kReadOnlyFileSystem,  // the folder's file system is mounted read-only (EROFS;
                        // on Windows, write-protected media)
  kNoPermission,        // its owner, mode or access list leave this user out (EACCES)
  kImmutable,           // EPERM: the folder has the immutable attribute
  kAppendOnly,          // EPERM: the folder has the append-only attribute, so
                        // files are created in it but never deleted
  kRefusedBySystem,     // EPERM otherwise: the system's policy (a security
                        // module) or the file system refuses it
  kOther,               // any other failure (no space, a name too long, ...)
};

// Creates the file `name` in `folder` (a new file, never through an existing
// name or link) and deletes it again. False with the system's words when
// either step fails, and in `refusal`, when given, why; a file that was
// created but could not be deleted is named so in `reason`. The trial is of
// the folder, whatever the length of the file's path: on Windows a path
// beyond MAX_PATH is taken in its long form (\\?\).
bool tryCreateAndDelete(const char* folder, const char* name, char (&reason)[kReasonSize],
                        WriteRefusal* refusal = nullptr);

// The folder at which the file system that holds `path` is mounted (on
// Windows the volume's root); false when it cannot be told.
bool mountPointOf(const char* path, char* out, size_t size);

// True when the file system that holds `path` lets no program run from it
// (mounted noexec); never on Windows.
bool mountedNoExec(const char* path);

// The name of this process's user as commands take it (chown, icacls): its
// login name, else its number; on Windows DOMAIN\name, or empty when the
// system does not tell.
void userName(char (&out)[kReasonSize]);

// What would keep other users from changing a file or folder, as
// othersMayWrite found it; the least that serves, each part only where it
// is needed.
struct OthersWriteFix {
  bool removeModeWrite = false;  // take the group's and others' write away (chmod go-w)
  bool changeOwner = false;      // it belongs to another user: give it to this user
  // POSIX: the access list entries to remove (setfacl -x), "d:" before a
  // default list's; "" for none. clearAccessLists: too many to name, every
  // named entry goes (setfacl -b).
  char accessEntries[kReasonSize] = "";
  bool clearAccessLists = false;
};

// True when users other than this one may change the file or folder
// `path`: write to it, or create, replace or delete entries in it; `who`
// then says which: on POSIX its mode (other users, or a group other than the
// administrator's), its access list (a named user, or a named group other
// than the administrator's, that may write; for a folder also its default
// list, which the files made in it take) or its owner; on Windows its
// access list (the right to write to it or delete it for an account other
// than this user, the system, the administrators, the installer service and
// CREATOR OWNER: Everyone, Users and Authenticated Users among them) or its
// owner. Users and groups are named by name. `fix`, when given, says what
// would mend it (POSIX). When `homeLength` is not 0, the first `homeLength`
// bytes of `path` name a home whose owner is trusted as this user is
// (POSIX, path_trust.h).
bool othersMayWrite(const char* path, char (&who)[kReasonSize], OthersWriteFix* fix = nullptr,
                    size_t homeLength = 0);

}  // namespace cpci::platform

#endif  // KV_PLATFORM_PATH_PROBE_H
