// SPDX-License-Identifier: Apache-2.0
// UTF-8 and UTF-16 texts, and the system's error texts, on Windows.
#include "agent_side/wide_text.h"

#include <windows.h>

std::wstring wideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call is given no buffer and only counts the UTF-16 units needed; the second fills a
  // string of exactly that size. Passing the byte count rather than -1 keeps the terminating null
  // out of both calls, so the result has no trailing null.
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

std::string utf8FromWide(const std::wstring& text) {
  if (text.empty()) return std::string();
  // The same two steps as wideFromUtf8, in the other direction: count the bytes, then fill.
  int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], length, nullptr, nullptr);
  return narrow;
}

std::string systemErrorText(unsigned long code) {
  wchar_t* message = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `message`, hence
  // the cast of its address; LocalFree releases it below.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(message, length) : std::wstring();
  LocalFree(message);
  // System texts end in a full stop, spaces or a line break; trimming them lets the number follow
  // neatly, as in "<text> (error 5)", or just "error 5" when the system has no text.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  std::string number = "error " + std::to_string(code);
  return text.empty() ? number : utf8FromWide(text) + " (" + number + ")";
}
