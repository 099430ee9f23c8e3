// The diagnostic report: one plain text for support with the version and rights, the main
// settings, the connection, the system proxy, where the core was looked for and the ends of
// "app.log" and "xray.log".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "state/app_state.h"
#include "sysproxy/system_proxy.h"

namespace korvenal {

inline constexpr std::size_t kAppLogTailLines = 40;
inline constexpr std::size_t kCoreLogTailLines = 30;

// Takes the profile, core_process and session locks one after the other, only to copy values
// out. The key, the subscription URL and its token, the device id, the session and the
// servers' credentials are hidden wherever the log tails hold them, each as a whole; values
// shorter than 8 characters are no secrets and stay.
std::string report(AppState& state, SystemProxyBackend& proxy = platform_proxy_backend());

// The last count lines of the named file in the data folder joined by LF; the empty text when
// the file cannot be read or is not valid UTF-8.
std::string read_log_tail(const AppState& state, std::string_view name, std::size_t count);

}  // namespace korvenal
