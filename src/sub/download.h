// A user's key (a subscription address, or pasted share links) turned into a subscription.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/http.h"
#include "util/profile.h"

namespace korvenal {

// The device identity sent with every download; filled by the caller.
struct DeviceInfo {
  std::string hwid;
  std::string arch;     // "x86_64"
  std::string model;    // the computer's host name, "PC" when unknown
  std::string os;       // "Windows"
  std::string version;  // the program's version
};

// Trims the key and strips a deep-link prefix ("korvenal://add?url=", ...), percent-decoded.
std::string normalize_key(std::string_view text);

// True when the text starts with one of SHARE_LINK_PREFIXES (ASCII case ignored).
bool is_share_link(std::string_view text);

// The first value of a header, trimmed; none when absent, empty or not printable ASCII.
std::optional<std::string> header_text(const HttpHeaders& headers, std::string_view name);

// "no_servers", or "sub_notice:" and the notice when the subscription carries one.
std::string empty_subscription_error(const SubInfo& sub);

// Up to the 20 s time-out. `proxy` is an optional proxy URL (the local core's while
// connected); an invalid one is ignored.
asio::awaitable<std::expected<SubInfo, std::string>> download_subscription(
    std::optional<std::string> proxy, std::string key, DeviceInfo device);

}  // namespace korvenal
