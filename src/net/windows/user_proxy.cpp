#include "net/windows/user_proxy.h"

#include <windows.h>
// After <windows.h>, which it needs.
#include <wininet.h>

namespace korvenal::winhttp {
namespace {

// WinINet hands the texts over in memory of its own, freed here.
std::wstring take_text(wchar_t* text) {
  if (text == nullptr) return {};
  std::wstring copy(text);
  GlobalFree(text);
  return copy;
}

}  // namespace

std::optional<UserProxy> user_proxy() {
  INTERNET_PER_CONN_OPTIONW options[3] = {};
  options[0].dwOption = INTERNET_PER_CONN_FLAGS;
  options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
  options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
  INTERNET_PER_CONN_OPTION_LISTW list{};
  list.dwSize = sizeof list;
  list.pszConnection = nullptr;  // the LAN connection
  list.dwOptionCount = 3;
  list.pOptions = options;
  DWORD size = sizeof list;
  if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
    return std::nullopt;
  }
  UserProxy proxy{take_text(options[1].Value.pszValue), take_text(options[2].Value.pszValue)};
  if (!(options[0].Value.dwValue & PROXY_TYPE_PROXY) || proxy.server.empty()) return std::nullopt;
  return proxy;
}

}  // namespace korvenal::winhttp
