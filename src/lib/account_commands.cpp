#include "lib/account_commands.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "api/service_api.h"
#include "api/session_store.h"
#include "build_config.h"
#include "lib/key_commands.h"

namespace korvenal {
namespace {

// Raised, under the session lock, by every change of the session, so a request can tell
// whether the session it began with is still the one held.
std::atomic<std::uint64_t> session_changes{0};

struct HeldSession {
  std::optional<std::string> session;
  std::uint64_t change = 0;
};

HeldSession copy_session(AppState& state) {
  return state.session.with([](const std::optional<std::string>& session) {
    return HeldSession{session, session_changes.load()};
  });
}

// The store is written under the session lock too, so a logout cannot come between the check
// and the write and leave the user signed in at the next start.
void adopt_session(AppState& state, const std::string& fresh, std::uint64_t seen) {
  state.session.with([&](std::optional<std::string>& session) {
    if (session_changes.load() != seen) return;
    if (auto entry = session_entry()) (void)entry->set_secret(fresh);
    session = fresh;
    ++session_changes;
  });
}

void sign_out(AppState& state) {
  state.session.with([](std::optional<std::string>& session) {
    delete_session();
    session.reset();
    ++session_changes;
  });
}

std::optional<std::string> take_session(AppState& state) {
  return state.session.with([](std::optional<std::string>& session) {
    ++session_changes;
    return std::exchange(session, std::nullopt);
  });
}

}  // namespace

asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> api_command(
    AppState& state, std::string base_url, std::string method, std::string path,
    std::optional<nlohmann::json> body) {
  auto held = copy_session(state);
  // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
  ApiRequest request{.method = method,
                     .path = path,
                     .body = std::move(body),
                     .session = std::move(held.session),
                     .proxy = local_proxy_url(state),
                     .version = build::kVersion};
  auto answer = co_await api_request(std::move(base_url), std::move(request));
  if (!answer) co_return std::unexpected(answer.error());
  if (answer->new_session) adopt_session(state, *answer->new_session, held.change);
  if (ends_session(answer->status, path)) sign_out(state);
  co_return api_answer(*answer);
}

asio::awaitable<void> logout_command(shell::App& app, AppState& state, std::string base_url) {
  if (auto session = take_session(state)) {
    ApiRequest request{.method = "POST",
                       .path = "/auth/logout",
                       .session = std::move(session),
                       .proxy = local_proxy_url(state),
                       .version = build::kVersion};
    (void)co_await api_request(std::move(base_url), std::move(request));
  }
  delete_session();
  const auto source = state.profile.with([](const Profile& profile) { return profile.source; });
  if (source == "account") clear_key(app, state);
}

}  // namespace korvenal
