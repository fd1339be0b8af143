// SPDX-License-Identifier: Apache-2.0
// Who may change a file or folder on Windows, judged from its security
// descriptor: its owner and the entries of its access list that allow
// writing to it or deleting it. A script, its folder or the cache folder
// that another account may change is a way for that account into what the
// collector runs or removes: a program of its own in a script's place (a
// get_epoch.com is found before get_epoch.bat), links or files under the
// names of cache files. Windows only; the path probes look up the
// descriptor (path_probe_windows.cpp).
#ifndef KV_PLATFORM_ACCESS_LIST_H
#define KV_PLATFORM_ACCESS_LIST_H

#include <cstddef>

#include "path_probe.h"

namespace cpci::platform {

// True when the security descriptor `descriptor` lets an account other than
// `self` (a SID, or null), the system, the administrators, the installer
// service and CREATOR OWNER change what it guards: write to a file or create
// entries in a folder, delete or rename it or entries in it, change its
// access list or take it over; or when it has no access list, or another
// account owns it. Everyone, Users and Authenticated Users are such
// accounts. Only entries that allow, and apply to the object itself (not
// only to what a folder will hold), count. `who` then names the account and
// what it may do; "" otherwise.
bool othersMayChange(const void* descriptor, const void* self, char (&who)[kReasonSize]);

// This process's user, a SID in `buffer`; null when the system does not
// tell.
void* processUser(unsigned char (&buffer)[256]);

// True when the owner of the security descriptor `descriptor` is trusted
// as it is above: `self`, the system, the administrators or the installer
// service. `who` names the owner otherwise.
bool ownerIsTrusted(const void* descriptor, const void* self, char (&who)[kReasonSize]);

// The account of `sid` into `out` of `size` bytes: "DOMAIN\name", or the
// SID's text when the system knows no name for it.
void nameAccount(const void* sid, char* out, size_t size);

}  // namespace cpci::platform

#endif  // KV_PLATFORM_ACCESS_LIST_H
