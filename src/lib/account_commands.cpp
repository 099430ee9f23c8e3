#include "lib/account_commands.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "api/service_api.h"
#include "api/session_store.h"
#include "build_config.h"
#include "lib/key_commands.h"
#include "util/app_log.h"

namespace korvenal {
namespace {

// Raised, under the session lock, by every change of the session, so a request can tell
// whether the session it began with is still the one held.
std::atomic<std::uint64_t> session_changes{0};

// Every change of the session and the store call that goes with it happen under this lock,
// so a logout cannot come between an answer's check and its write and leave the user signed
// in at the next start. Only tasks take it: the session lock, which the window's thread takes,
// is never held during a store call, which may wait as long as a locked keyring's prompt.
std::mutex store_order;

struct HeldSession {
  std::optional<std::string> session;
  std::uint64_t change = 0;
};

HeldSession copy_session(AppState& state) {
  return state.session.with([](const std::optional<std::string>& session) {
    return HeldSession{session, session_changes.load()};
  });
}

// Called with store_order held; gives the session that was held.
std::optional<std::string> replace_session(AppState& state, std::optional<std::string> fresh,
                                           bool stored) {
  return state.session.with([&](std::optional<std::string>& session) {
    state.session_stored = stored;
    ++session_changes;
    return std::exchange(session, std::move(fresh));
  });
}

std::expected<void, std::string> store_session(const std::string& session) {
  auto entry = session_entry();
  if (!entry) return std::unexpected(entry.error());
  return entry->set_secret(session);
}

// A session the store refuses still signs in for this run; the log says why it will not
// survive a restart.
void adopt_session(AppState& state, const std::string& fresh, std::uint64_t seen) {
  std::lock_guard order(store_order);
  if (session_changes.load() != seen) return;
  const auto stored = store_session(fresh);
  if (!stored) append_app_log(state.data_dir, "session not stored: " + stored.error());
  replace_session(state, fresh, stored.has_value());
}

void sign_out(AppState& state) {
  std::lock_guard order(store_order);
  delete_session();
  replace_session(state, std::nullopt, true);
}

std::optional<std::string> take_session(AppState& state) {
  std::lock_guard order(store_order);
  return replace_session(state, std::nullopt, true);
}

void forget_stored_session() {
  std::lock_guard order(store_order);
  delete_session();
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
  forget_stored_session();
  const auto source = state.profile.with([](const Profile& profile) { return profile.source; });
  if (source == "account") clear_key(app, state);
}

}  // namespace korvenal
