/*
 * Builds the support text from one snapshot of the state. report copies the profile, the core's
 * description and the session, collects the secrets from those copies, and passes both log tails
 * through hide_secrets before joining everything. Only the log tails are filtered, so a value
 * added to the upper lines must not be a secret. A source that cannot be read shortens its own
 * part and does not stop the report.
 */
#include "lib/report_commands.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "build_config.h"
#include "core/process.h"
#include "launcher/system.h"
#include "state/files.h"
#include "util/app_log.h"
#include "util/file.h"
#include "util/text.h"
#include "util/url.h"

namespace korvenal {
namespace {

constexpr std::string_view kHidden = "[hidden]";

std::string flag(bool value) {
  return value ? "true" : "false";
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (const auto& name : names) {
    // The opening bracket alone has size 1, so a larger size means that a name has been added. An
    // empty list gives "[]".
    if (out.size() > 1) out += ", ";
    out += debug_quoted(name);
  }
  return out + "]";
}

// The whole description is quoted as one text: server "s0" without tun on port 1080 passes "s0
// tun=false port=1080" to debug_quoted.
std::string running_text(const std::optional<CoreProcess>& core) {
  if (!core) return "None";
  return "Some(" +
         debug_quoted(core->server_id + " tun=" + flag(core->tun) +
                      " port=" + std::to_string(core->http_port)) +
         ")";
}

std::string sysproxy_text(SystemProxyBackend& proxy) {
  const auto lan = proxy.query_lan_proxy();
  // Without the LAN settings the remote access entries are not counted either.
  if (!lan) return "query failed";
  return "flags=" + std::to_string(lan->flags) + " server=" + lan->server +
         " ras=" + std::to_string(proxy.ras_entry_names().size());
}

// A subscription URL's own secrets: the whole text, its query values and its last path part
// (where the services put the token).
void add_url_secrets(std::string_view text, std::vector<std::string>& secrets) {
  secrets.emplace_back(text);
  const auto url = parse_url(text);
  if (!url) return;
  // "/sub/abc" gives "abc". Without a slash, find_last_of returns npos, adding 1 wraps to 0 and
  // the whole path is taken. An empty part is removed later in secrets_of.
  secrets.push_back(url->path.substr(url->path.find_last_of('/') + 1));
  if (url->query) {
    // The raw query and the decoded values are both needed, since a log may show either form:
    // "token=a%2Bb" adds itself and "a+b".
    secrets.push_back(*url->query);
    for (auto& [name, value] : form_urlencoded_parse(*url->query)) secrets.push_back(value);
  }
  if (!url->password.empty()) secrets.push_back(url->password);
}

// The text values of the credential members ("id", "password", "pass") anywhere in a server's
// configuration.
void add_credentials(const nlohmann::json& config, std::vector<std::string>& secrets) {
  if (config.is_array()) {
    for (const auto& item : config) add_credentials(item, secrets);
    return;
  }
  if (!config.is_object()) return;
  for (const auto& [name, value] : config.items()) {
    const bool credential = name == "id" || name == "password" || name == "pass";
    if (credential && value.is_string()) {
      secrets.push_back(value.get<std::string>());
    } else {
      // Also reached by a credential name whose value is not text, so an object stored under "id"
      // is still searched. Other plain values end the recursion at the object test above.
      add_credentials(value, secrets);
    }
  }
}

// Longest first, so a URL is hidden whole before the token inside it.
std::vector<std::string> secrets_of(const Profile& profile,
                                    const std::optional<std::string>& session) {
  std::vector<std::string> secrets{profile.hwid};
  if (profile.key) add_url_secrets(*profile.key, secrets);
  if (profile.sub) {
    if (profile.sub->url) add_url_secrets(*profile.sub->url, secrets);
    for (const auto& server : profile.sub->servers) add_credentials(server.config, secrets);
  }
  if (session) secrets.push_back(*session);
  // An empty secret would match at every position, and hide_secrets would insert the marker
  // without end.
  std::erase(secrets, std::string());
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return secrets;
}

// Replaces secret by secret in the given order, so the result relies on the sorting done in
// secrets_of.
std::string hide_secrets(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    // The search goes on behind the inserted marker, so a secret that is itself part of "[hidden]"
    // cannot match there again. With the secret "abc", "id=abc" matches at 3, becomes
    // "id=[hidden]" and the search resumes at 11, the end.
    for (auto at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kHidden.size())) {
      text.replace(at, secret.size(), kHidden);
    }
  }
  return text;
}

}  // namespace

std::string report(AppState& state, SystemProxyBackend& proxy) {
  // A full copy, so the settings line and the secrets come from the same moment even if the
  // profile changes meanwhile.
  const Profile profile = state.profile.copy();
  const std::string running = state.core_process.with(
      [](const std::optional<CoreProcess>& core) { return running_text(core); });
  const auto session = state.session.copy();
  const bool admin = is_elevated();
  const auto servers = profile.sub ? profile.sub->servers.size() : 0;
  const std::string sysproxy = sysproxy_text(proxy);
  const auto& core_exe = state.core_paths.core_exe;
  const bool core_exists = path_exists(core_exe);
  const auto secrets = secrets_of(profile, session);
  const auto app_log =
      hide_secrets(read_log_tail(state, kAppLogFileName, kAppLogTailLines), secrets);
  const auto core_log =
      hide_secrets(read_log_tail(state, kCoreLogFileName, kCoreLogTailLines), secrets);

  const auto& settings = profile.settings;
  return std::string("Korvenal ") + build::kVersion + " | windows x86_64 | admin=" + flag(admin) +
         " tun_supported=true\n" + "mode=" + settings.mode +
         " kill_switch=" + flag(settings.killSwitch) +
         " direct_apps=" + quoted_list(settings.directApps) +
         " bypass_ru=" + flag(settings.bypassRu) + " location=" + profile.location +
         " source=" + profile.source + " servers=" + std::to_string(servers) + "\n" +
         "running=" + running + "\n" + "sysproxy=" + sysproxy + "\n" + "core=" + core_exe.string() +
         " exists=" + flag(core_exists) + "\n" + "--- app.log ---\n" + app_log +
         "\n--- xray.log ---\n" + core_log;
}

std::string read_log_tail(const AppState& state, std::string_view name, std::size_t count) {
  auto tail = read_last_lines(state.data_dir / name, count);
  // An unreadable log and an empty one look the same in the report: the heading stays with nothing
  // under it.
  if (!tail || !is_valid_utf8(*tail)) return {};
  return *tail;
}

}  // namespace korvenal
