#include "lib/state_commands.h"

#include <algorithm>

#include "build_config.h"
#include "connect/teardown.h"
#include "launcher/system.h"
#include "lib/launch_flags.h"
#include "state/files.h"
#include "util/text.h"

namespace korvenal {
namespace {

// Holds copies of the few core fields the view needs, so nothing refers into core_process once its
// with call has returned.
struct ConnectedView {
  std::string server_id;
  std::uint64_t started;
  std::uint16_t http_port;
};

nlohmann::ordered_json connected_json(const std::optional<ConnectedView>& view) {
  // No running core becomes a JSON null rather than an empty object.
  if (!view) return nullptr;
  nlohmann::ordered_json json;
  json["serverId"] = view->server_id;
  json["started"] = static_cast<std::int64_t>(view->started);
  json["httpPort"] = view->http_port;
  return json;
}

std::string_view strip_quotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

// Both separators count, and text without one is returned whole. A path ending in a separator
// gives an empty part.
std::string_view last_path_part(std::string_view text) {
  const auto slash = text.find_last_of("\\/");
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

}  // namespace

nlohmann::ordered_json get_state(AppState& state) {
  const auto connected = state.core_process.with([](const std::optional<CoreProcess>& core) {
    return core ? std::optional<ConnectedView>{{core->server_id, core->started, core->http_port}}
                : std::nullopt;
  });
  // Profile, session and pending link nest in this order.
  return state.profile.with([&](const Profile& profile) {
    return state.session.with([&](const std::optional<std::string>& session) {
      nlohmann::ordered_json view;
      view["profile"] = write_profile(profile);
      view["signedIn"] = session.has_value();
      view["sessionStored"] = state.session_stored.load();
      view["connected"] = connected_json(connected);
      view["version"] = build::kVersion;
      view["coreFound"] = path_exists(state.core_paths.core_exe);
      view["tunSupported"] = true;
      view["elevated"] = is_elevated();
      view["pendingConnect"] = auto_connect.exchange(false);
      const auto link = pending_link.take();
      view["pendingLink"] = link ? nlohmann::ordered_json(*link) : nullptr;
      view["platform"] = "windows";
      return view;
    });
  });
}

void set_location(AppState& state, std::string location) {
  state.profile.with([&](Profile& profile) { profile.location = std::move(location); });
  save_profile(state);
}

void set_settings(shell::App& app, AppState& state, Settings settings) {
  if (auto* autostart = app.autostart()) {
    (void)(settings.autostart ? autostart->enable() : autostart->disable());
  }
  auto names = normalize_direct_apps(settings.directApps);
  // unique drops only neighbouring duplicates, so the sort must come first: b.exe, a.exe, b.exe
  // becomes a.exe, b.exe.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  settings.directApps = std::move(names);
  state.profile.with([&](Profile& profile) { profile.settings = std::move(settings); });
  save_profile(state);
}

void disconnect(shell::App& app, AppState& state) {
  teardown_connection(app, state);
}

std::vector<std::string> normalize_direct_apps(const std::vector<std::string>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    if (auto name = normalize_app_name(entry)) names.push_back(std::move(*name));
  }
  return names;
}

std::optional<std::string> normalize_app_name(std::string_view entry) {
  const auto part = trim(last_path_part(strip_quotes(trim(entry))));
  std::string name = unicode_lower(part);
  if (name.empty() || name.find_first_of("*?:<>|") != std::string::npos) return std::nullopt;
  // The platform's own suffix: Linux programs have none, so "firefox" stays "firefox".
  if (!name.ends_with(build::kExecutableSuffix)) name += build::kExecutableSuffix;
  return name;
}

}  // namespace korvenal
