// SPDX-License-Identifier: Apache-2.0
// Whether a text may stand inside one file name of this system, as a
// request id stands in its cache file's name. A text that fails names no
// file in the cache folder: it would reach into another folder, another
// file's stream, or a name the system refuses. Each system's file_name
// source holds its rule.
#ifndef KV_PLATFORM_FILE_NAME_H
#define KV_PLATFORM_FILE_NAME_H

namespace cpci::platform {

// False when `text` holds a path separator ('/' or '\'); on Windows also
// when it holds ':' (which names a stream of another file), '*', '?', '|',
// '<', '>', '"' or a control character (below 0x20, or 0x7f). Touches no
// file.
bool fitsInFileName(const char* text);

}  // namespace cpci::platform

#endif  // KV_PLATFORM_FILE_NAME_H
