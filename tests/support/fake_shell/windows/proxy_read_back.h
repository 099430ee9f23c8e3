// The system proxy flags as a read gives them back after a write.
#pragma once

#include <windows.h>

#include <cstdint>

#include "sysproxy/system_proxy.h"

namespace korvenal::testing {

// Windows gives the flags back as written. Wine's WinINet keeps only whether the server is
// used, so it reads any other flags back as direct alone (3 as 2, 9 as 1).
inline std::uint32_t flags_as_read_back(std::uint32_t written) {
  const bool wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine) return written;
  return (written & kProxyTypeProxy) != 0 ? kProxyTypeProxy : kProxyTypeDirect;
}

}  // namespace korvenal::testing
