// The current user's proxy as the Internet Options keep it: WinINet's settings of the LAN
// connection, which the system proxy of this program is also written to. Apart from the
// WinHTTP files because <wininet.h> and <winhttp.h> cannot be included together.
#pragma once

#include <optional>
#include <string>

namespace korvenal::winhttp {

struct UserProxy {
  std::wstring server{};  // "host:port", or a list by scheme ("http=host:port;https=...")
  std::wstring bypass{};  // as WinHTTP reads it: "localhost;127.*;<local>"
};

// None when the user goes direct, or has only a proxy script or automatic detection, which
// are not run here.
std::optional<UserProxy> user_proxy();

}  // namespace korvenal::winhttp
