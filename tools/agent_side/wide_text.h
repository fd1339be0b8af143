// SPDX-License-Identifier: Apache-2.0
// Texts between the agent side, which keeps them in UTF-8 as the rest of the
// project does, and the wide (UTF-16) calls of Windows. Windows only.
#ifndef KV_TOOLS_AGENT_SIDE_WIDE_TEXT_H
#define KV_TOOLS_AGENT_SIDE_WIDE_TEXT_H

#include <string>

std::wstring wideFromUtf8(const std::string& text);
std::string utf8FromWide(const std::wstring& text);
// The system's text for the error number `code` (GetLastError,
// WSAGetLastError), with the number: "text (error N)".
std::string systemErrorText(unsigned long code);

#endif  // KV_TOOLS_AGENT_SIDE_WIDE_TEXT_H
