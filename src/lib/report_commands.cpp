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

// Shorter values are no secrets worth the name, and hiding them would blank out the numbers
// and short words ("0", "tcp", "none") that make up a log line.
constexpr std::size_t kMinSecretCharacters = 8;

std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

// A text as written and percent-decoded, as a log line may hold either.
void add_encoded(std::string_view text, std::vector<std::string>& secrets) {
  secrets.emplace_back(text);
  secrets.push_back(percent_decode(text));
}

std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const auto end = std::min(text.find_first_of(separators), text.size());
    if (end > 0) parts.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return parts;
}

// One link of a key, or a subscription URL: the whole text and its user info (a share link's
// uuid or password); for a subscription URL also its last path part and its query values,
// where services put their tokens. A share link's query holds transport settings, no secret.
void add_link_secrets(std::string_view link, std::vector<std::string>& secrets) {
  secrets.emplace_back(link);
  const auto url = parse_url(link);
  if (!url) return;
  add_encoded(url->username, secrets);
  add_encoded(url->password, secrets);
  if (url->scheme != "http" && url->scheme != "https") return;
  add_encoded(url->path.substr(url->path.find_last_of('/') + 1), secrets);
  if (!url->query) return;
  for (const auto pair : split(*url->query, "&"))
    add_encoded(pair.substr(pair.find('=') + 1), secrets);
}

// A key is a subscription URL or share links, one or several.
void add_key_secrets(std::string_view key, std::vector<std::string>& secrets) {
  secrets.emplace_back(key);
  for (const auto link : split(key, " \t\r\n")) add_link_secrets(link, secrets);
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

// Longest first, so a URL is hidden whole before the token inside it. A secret is hidden
// wherever it stands, also inside a longer word.
std::vector<std::string> secrets_of(const Profile& profile,
                                    const std::optional<std::string>& session) {
  std::vector<std::string> secrets{profile.hwid};
  if (profile.key) add_key_secrets(*profile.key, secrets);
  if (profile.sub) {
    if (profile.sub->url) add_link_secrets(*profile.sub->url, secrets);
    for (const auto& server : profile.sub->servers) add_credentials(server.config, secrets);
  }
  if (session) secrets.push_back(*session);
  std::erase_if(secrets, [](const std::string& secret) {
    return character_count(secret) < kMinSecretCharacters;
  });
  std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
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
