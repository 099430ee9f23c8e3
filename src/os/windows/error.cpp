/*
 * Fetches the calling thread's last Windows error and turns error codes into UTF-8 text, falling
 * back to a message that also names FormatMessageW's own error.
 */
#include "os/error.h"

#include <windows.h>

#include <array>

#include "os/windows/wide.h"

namespace korvenal::os {

std::string os_error_text(int code) {
  // System messages are far shorter; one that does not fit counts as no message.
  std::array<wchar_t, 2048> message{};
  // Some system messages hold placeholders such as %1. No arguments are passed for them, so they
  // must be left as they stand.
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(code), 0, message.data(),
                                        static_cast<DWORD>(message.size()), nullptr);
  if (length == 0) {
    return format_os_error_without_message(code, "FormatMessageW",
                                           static_cast<int>(::GetLastError()));
  }
  return format_os_error(code, utf8_from_wide(std::wstring_view(message.data(), length)));
}

int last_os_error() {
  return static_cast<int>(::GetLastError());
}

}  // namespace korvenal::os
