// The service account commands: `api` passes one request of the page to the operator's service
// with the session as a cookie and keeps the session it hands back; `logout` ends the session
// at the service and everywhere here.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/app.h"
#include "state/app_state.h"

namespace korvenal {

// {"status", "data"} of the answer, or the request's error text. A session the answer brings
// is kept in memory and in the credential store, unless the session changed (a logout, another
// answer) while the request ran; one the store refuses is kept for this run only, with a line
// in "app.log" and `session_stored` false. A 401 outside "/auth/" signs out.
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> api_command(
    AppState& state, std::string base_url, std::string method, std::string path,
    std::optional<nlohmann::json> body);

// Tells the service the session ends (any answer is dropped), forgets the session in memory
// and in the store, and forgets the key when the subscription came from the account.
asio::awaitable<void> logout_command(shell::App& app, AppState& state, std::string base_url);

}  // namespace korvenal
