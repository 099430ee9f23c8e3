// The proxy setting of the LAN connection, read and written straight through WinINet: to set
// up a state, to see the bypass list, and to give the setting of the user who runs the tests
// back afterwards.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <wininet.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "os/windows/wide.h"

namespace korvenal::testing::windows {

struct LanSetting {
  std::uint32_t flags;
  std::string server;
  std::string bypass;
  bool operator==(const LanSetting&) const = default;
};

inline void PrintTo(const LanSetting& setting, std::ostream* out) {
  *out << "{" << setting.flags << ", \"" << setting.server << "\", \"" << setting.bypass << "\"}";
}

// Null texts clear them.
inline bool write_lan(std::uint32_t flags, const wchar_t* server, const wchar_t* bypass) {
  INTERNET_PER_CONN_OPTIONW options[3] = {};
  options[0].dwOption = INTERNET_PER_CONN_FLAGS;
  options[0].Value.dwValue = flags;
  options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
  options[1].Value.pszValue = const_cast<wchar_t*>(server);
  options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
  options[2].Value.pszValue = const_cast<wchar_t*>(bypass);
  INTERNET_PER_CONN_OPTION_LISTW list{};
  list.dwSize = sizeof(list);
  list.dwOptionCount = 3;
  list.pOptions = options;
  return InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list));
}

// Empty texts clear them.
inline bool write_lan(const LanSetting& setting) {
  const std::wstring server = os::wide_from_utf8(setting.server);
  const std::wstring bypass = os::wide_from_utf8(setting.bypass);
  return write_lan(setting.flags, server.empty() ? nullptr : server.c_str(),
                   bypass.empty() ? nullptr : bypass.c_str());
}

inline std::string take_text(wchar_t* text) {
  if (text == nullptr) return {};
  std::string utf8 = os::utf8_from_wide(text);
  GlobalFree(text);
  return utf8;
}

inline std::optional<LanSetting> read_lan() {
  INTERNET_PER_CONN_OPTIONW options[3] = {};
  options[0].dwOption = INTERNET_PER_CONN_FLAGS;
  options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
  options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
  INTERNET_PER_CONN_OPTION_LISTW list{};
  list.dwSize = sizeof(list);
  list.dwOptionCount = 3;
  list.pOptions = options;
  DWORD size = sizeof(list);
  if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
    return std::nullopt;
  }
  return LanSetting{options[0].Value.dwValue, take_text(options[1].Value.pszValue),
                    take_text(options[2].Value.pszValue)};
}

}  // namespace korvenal::testing::windows
