/*
 * Keeps the profile's key and subscription in step with what the subscription service returns.
 * Both downloads go through fetch_subscription with the device identity and the running core's
 * proxy, and the profile is changed only after a success. Changes are made inside
 * state.profile.with and written by save_profile afterwards.
 */
#include "lib/key_commands.h"

#include <algorithm>

#include "build_config.h"
#include "connect/teardown.h"
#include "lib/computer_name.h"

namespace korvenal {
namespace {

constexpr const char* kDeviceArch = "x86_64";
constexpr const char* kDeviceOs = "Windows";
constexpr const char* kUnknownModel = "PC";

bool lists_server(const SubInfo& sub, const std::string& id) {
  return std::any_of(sub.servers.begin(), sub.servers.end(),
                     [&](const Server& server) { return server.id == id; });
}

asio::awaitable<std::expected<SubInfo, std::string>> download_for(AppState& state,
                                                                  std::string key) {
  co_return co_await fetch_subscription(std::move(key), device_info(state),
                                        local_proxy_url(state));
}

}  // namespace

asio::awaitable<std::expected<SubInfo, std::string>> add_key(AppState& state, std::string input,
                                                             std::string source) {
  // The input is copied here because the normalised key is made from it after the download.
  auto sub = co_await download_for(state, input);
  if (!sub) co_return sub;
  state.profile.with([&](Profile& profile) {
    profile.key = normalize_key(input);
    profile.sub = *sub;
    profile.source = std::move(source);
    // With servers "s0" and "s1", a location of "s5" turns into "auto", while "s1" or "auto"
    // stays.
    if (profile.location != "auto" && !lists_server(*sub, profile.location)) {
      profile.location = "auto";
    }
  });
  save_profile(state);
  co_return sub;
}

asio::awaitable<std::expected<SubInfo, std::string>> refresh_sub(AppState& state) {
  // This copy is both the key to download for and the mark that is compared once the download is
  // over.
  const auto key = state.profile.with([](const Profile& profile) { return profile.key; });
  if (!key) co_return std::unexpected(std::string("no_key"));
  auto sub = co_await download_for(state, *key);
  if (!sub) co_return sub;
  // A key added or removed during the download wins over this older key's servers.
  const bool stored = state.profile.with([&](Profile& profile) {
    if (profile.key != key) return false;
    profile.sub = *sub;
    return true;
  });
  if (stored) save_profile(state);
  // The caller gets the downloaded list even when it was not stored.
  co_return sub;
}

void remove_key(shell::App& app, AppState& state) {
  clear_key(app, state);
}

void clear_key(shell::App& app, AppState& state) {
  // The connection ends first, while the profile still holds the key and servers it was made with.
  teardown_connection(app, state);
  state.profile.with([](Profile& profile) {
    profile.key.reset();
    profile.sub.reset();
    profile.source.clear();
    profile.location = "auto";
  });
  save_profile(state);
}

// "sub_http_503" and "sub_unreachable" give true, "sub_http_404" and "no_key" give false, and a
// text with none of the known prefixes gives true. The first test must come first, as the second
// would reject every "sub_" error.
bool worth_retry_without_proxy(std::string_view error) {
  if (error.starts_with("sub_http_5") || error == "sub_unreachable") return true;
  return !error.starts_with("sub_") && !error.starts_with("bad_") && !error.starts_with("no_");
}

asio::awaitable<std::expected<SubInfo, std::string>> fetch_subscription(
    std::string key, DeviceInfo device, std::optional<std::string> proxy) {
  // Both downloads run without co_await, so they occupy the runtime thread until they return.
  auto first = download_subscription(proxy, key, device);
  if (first || !proxy || !worth_retry_without_proxy(first.error())) co_return first;
  auto second = download_subscription(std::nullopt, key, device);
  // If the direct try cannot reach the service either, the first error is the one reported:
  // "sub_http_502" followed by "sub_unreachable" gives "sub_http_502".
  if (!second && second.error() == "sub_unreachable") co_return first;
  co_return second;
}

DeviceInfo device_info(AppState& state) {
  auto hwid = state.profile.with([](const Profile& profile) { return profile.hwid; });
  // The values are positional and must follow the member order of DeviceInfo.
  return {std::move(hwid), kDeviceArch, computer_name().value_or(kUnknownModel), kDeviceOs,
          build::kVersion};
}

// A snapshot: the core may stop before the proxy is used.
std::optional<std::string> local_proxy_url(AppState& state) {
  return state.core_process.with(
      [](const std::optional<CoreProcess>& core) -> std::optional<std::string> {
        if (!core) return std::nullopt;
        return "http://127.0.0.1:" + std::to_string(core->http_port);
      });
}

}  // namespace korvenal
