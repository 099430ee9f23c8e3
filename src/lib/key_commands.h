// The user's key and its subscription: adding a key, downloading its subscription again,
// forgetting it, and the helpers other commands share (the device identity, the running
// core's local proxy, one download with a second try around the tunnel).
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>

#include "shell/app.h"
#include "state/app_state.h"
#include "sub/download.h"
#include "util/profile.h"

namespace korvenal {

// Downloads the input's subscription and stores the key (normalised), the subscription and
// the source; a location the new list lacks becomes "auto". A failure changes nothing.
asio::awaitable<std::expected<SubInfo, std::string>> add_key(AppState& state, std::string input,
                                                             std::string source);

// Downloads the stored key's subscription again; "no_key" without one. The result is kept
// only while the profile still holds the key it was downloaded for.
asio::awaitable<std::expected<SubInfo, std::string>> refresh_sub(AppState& state);

// Ends any connection, then forgets the key, the subscription and the source; the location
// becomes "auto".
void remove_key(shell::App& app, AppState& state);
void clear_key(shell::App& app, AppState& state);

// One download; through a proxy, a failure that may lie with the tunnel is tried once more
// without it.
asio::awaitable<std::expected<SubInfo, std::string>> fetch_subscription(
    std::string key, DeviceInfo device, std::optional<std::string> proxy);

// Whether the first failure through the proxy deserves a try without it.
bool worth_retry_without_proxy(std::string_view error);

DeviceInfo device_info(AppState& state);

// "http://127.0.0.1:<port>" of the running core's HTTP inbound; none when no core runs.
std::optional<std::string> local_proxy_url(AppState& state);

}  // namespace korvenal
