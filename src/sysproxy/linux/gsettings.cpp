// The desktop proxy of GNOME and of the programs that follow it, through GSettings. There is
// one setting for the whole desktop, so it stands for the LAN connection, and there are no
// phone-book entries.
#include <gio/gio.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <utility>

#include "sysproxy/system_proxy.h"

namespace korvenal {
namespace {

constexpr char kSchema[] = "org.gnome.system.proxy";
constexpr char kNoSchema[] = "GSettings: schema org.gnome.system.proxy is not installed";
constexpr char kNoDesktopRecord[] = "GSettings: the saved setting holds no desktop proxy";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, ObjectUnref>;

struct TextFree {
  void operator()(gchar* text) const { g_free(text); }
};
using Text = std::unique_ptr<gchar, TextFree>;

// Windows flags and GNOME modes:
//   kProxyTypeProxy            manual, through the host and port of http and https
//   kProxyTypeAutoProxyUrl     auto with autoconfig-url set
//   kProxyTypeAutoDetect       auto with autoconfig-url empty (WPAD)
//   kProxyTypeDirect alone     none
// Every mode reads back with kProxyTypeDirect, as direct connections are always allowed.
// Applying auto keeps whatever autoconfig-url holds.
const char* mode_for_flags(std::uint32_t flags) {
  if (flags & kProxyTypeProxy) return "manual";
  if (flags & (kProxyTypeAutoProxyUrl | kProxyTypeAutoDetect)) return "auto";
  return "none";
}

std::uint32_t flags_for_mode(std::string_view mode, bool has_autoconfig_url) {
  if (mode == "manual") return kProxyTypeDirect | kProxyTypeProxy;
  if (mode != "auto") return kProxyTypeDirect;
  return kProxyTypeDirect | (has_autoconfig_url ? kProxyTypeAutoProxyUrl : kProxyTypeAutoDetect);
}

// "10.*" and "172.16.*" become the networks 10.0.0.0/8 and 172.16.0.0/16; "<local>" (names
// without a dot) has no form in GNOME's list and is left out; anything else is kept as it is.
std::optional<std::string> network_for_wildcard(std::string_view entry) {
  if (!entry.ends_with(".*")) return std::nullopt;
  std::string_view rest = entry.substr(0, entry.size() - 1);
  std::string network;
  int octets = 0;
  while (!rest.empty() && octets < 3) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || value > 255 || end == rest.data() || *end != '.') {
      return std::nullopt;
    }
    network += std::to_string(value) + ".";
    rest.remove_prefix(end - rest.data() + 1);
    ++octets;
  }
  if (!rest.empty()) return std::nullopt;
  for (int pad = octets; pad < 4; ++pad) network += pad < 3 ? "0." : "0";
  return network + "/" + std::to_string(8 * octets);
}

std::vector<std::string> gnome_ignore_hosts(std::string_view bypass_list) {
  std::vector<std::string> hosts;
  while (!bypass_list.empty()) {
    const auto semicolon = bypass_list.find(';');
    const std::string_view entry = bypass_list.substr(0, semicolon);
    bypass_list.remove_prefix(semicolon == std::string_view::npos ? bypass_list.size()
                                                                  : semicolon + 1);
    if (entry.empty() || entry == "<local>") continue;
    hosts.push_back(network_for_wildcard(entry).value_or(std::string(entry)));
  }
  return hosts;
}

struct HostPort {
  std::string host;
  int port = 0;
};

std::expected<HostPort, std::string> parse_server(std::string_view server) {
  const auto colon = server.rfind(':');
  int port = 0;
  if (colon != std::string_view::npos && colon > 0) {
    const char* first = server.data() + colon + 1;
    const char* last = server.data() + server.size();
    auto [end, error] = std::from_chars(first, last, port);
    if (error == std::errc() && end == last && first != last && port > 0 && port <= 65535) {
      return HostPort{std::string(server.substr(0, colon)), port};
    }
  }
  return std::unexpected("GSettings: proxy server is not host:port: " + std::string(server));
}

std::expected<Settings, std::string> open_proxy_settings() {
  // Looked up first: creating settings for a schema that is not installed ends the process.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
  if (schema == nullptr) return std::unexpected(kNoSchema);
  Settings settings(g_settings_new_full(schema, nullptr, nullptr));
  g_settings_schema_unref(schema);
  return settings;
}

// Writability is asked first: in delay mode a write to a locked key would be taken and dropped.
template <typename Set>
std::expected<void, std::string> write_key(GSettings* settings, std::string_view schema,
                                           const char* key, Set set) {
  if (g_settings_is_writable(settings, key) && set(settings, key)) return {};
  return std::unexpected("GSettings: " + std::string(schema) + " " + key + " is not writable");
}

std::expected<void, std::string> write_server(GSettings* proxy, const HostPort& server) {
  for (const char* protocol : {"http", "https"}) {
    Settings child(g_settings_get_child(proxy, protocol));
    const std::string schema = std::string(kSchema) + "." + protocol;
    auto host = write_key(child.get(), schema, "host", [&](GSettings* settings, const char* key) {
      return g_settings_set_string(settings, key, server.host.c_str());
    });
    if (!host) return host;
    auto port = write_key(child.get(), schema, "port", [&](GSettings* settings, const char* key) {
      return g_settings_set_int(settings, key, server.port);
    });
    if (!port) return port;
  }
  const std::vector<std::string> hosts = gnome_ignore_hosts(PROXY_BYPASS_LIST);
  std::vector<const gchar*> strv;
  for (const std::string& host : hosts) strv.push_back(host.c_str());
  strv.push_back(nullptr);
  return write_key(proxy, kSchema, "ignore-hosts", [&](GSettings* settings, const char* key) {
    return g_settings_set_strv(settings, key, strv.data());
  });
}

// The children of a delayed settings object share its pending changes, so the server and the
// mode are applied together or not at all.
std::expected<void, std::string> write_proxy(GSettings* proxy, std::uint32_t flags,
                                             std::optional<std::string_view> server) {
  if (server) {
    auto parsed = parse_server(*server);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    auto written = write_server(proxy, *parsed);
    if (!written) return written;
  }
  return write_key(proxy, kSchema, "mode", [&](GSettings* settings, const char* key) {
    return g_settings_set_string(settings, key, mode_for_flags(flags));
  });
}

std::string read_text(GSettings* settings, const char* key) {
  Text value(g_settings_get_string(settings, key));
  return value.get();
}

std::vector<std::string> read_text_list(GSettings* settings, const char* key) {
  gchar** values = g_settings_get_strv(settings, key);
  std::vector<std::string> list(values, values + g_strv_length(values));
  g_strfreev(values);
  return list;
}

DesktopProxyServer read_scheme(GSettings* proxy, const char* scheme) {
  Settings child(g_settings_get_child(proxy, scheme));
  return {read_text(child.get(), "host"), g_settings_get_int(child.get(), "port")};
}

DesktopProxyOptions read_desktop_proxy(GSettings* proxy) {
  return {read_text(proxy, "mode"),
          read_text(proxy, "autoconfig-url"),
          read_text_list(proxy, "ignore-hosts"),
          read_scheme(proxy, "http"),
          read_scheme(proxy, "https"),
          read_scheme(proxy, "ftp"),
          read_scheme(proxy, "socks")};
}

bool in_range(GSettings* settings, const char* key, GVariant* value) {
  GSettingsSchema* schema = nullptr;
  g_object_get(settings, "settings-schema", &schema, nullptr);
  GSettingsSchemaKey* described = g_settings_schema_get_key(schema, key);
  const bool fits = g_settings_schema_key_range_check(described, value);
  g_settings_schema_key_unref(described);
  g_settings_schema_unref(schema);
  return fits;
}

// Only keys that differ are written, so a key locked by the administrator that still holds the
// user's value does not stop the others from coming back. The value is a new floating one.
std::expected<void, std::string> write_back_key(GSettings* settings, std::string_view schema,
                                                const char* key, GVariant* new_value) {
  GVariant* value = g_variant_ref_sink(new_value);
  GVariant* current = g_settings_get_value(settings, key);
  std::expected<void, std::string> written;
  if (!in_range(settings, key, value)) {
    Text shown(g_variant_print(value, FALSE));
    written = std::unexpected("GSettings: " + std::string(schema) + " " + key + " does not take " +
                              shown.get());
  } else if (!g_variant_equal(current, value)) {
    written = write_key(settings, schema, key, [&](GSettings* target, const char* name) {
      return g_settings_set_value(target, name, value);
    });
  }
  g_variant_unref(current);
  g_variant_unref(value);
  return written;
}

GVariant* text_list_value(const std::vector<std::string>& list) {
  std::vector<const gchar*> strv;
  for (const std::string& text : list) strv.push_back(text.c_str());
  return g_variant_new_strv(strv.data(), static_cast<gssize>(strv.size()));
}

std::expected<void, std::string> write_back_scheme(GSettings* proxy, const char* scheme,
                                                   const DesktopProxyServer& server) {
  Settings child(g_settings_get_child(proxy, scheme));
  const std::string schema = std::string(kSchema) + "." + scheme;
  auto host =
      write_back_key(child.get(), schema, "host", g_variant_new_string(server.host.c_str()));
  if (!host) return host;
  return write_back_key(child.get(), schema, "port", g_variant_new_int32(server.port));
}

std::expected<void, std::string> write_back_desktop(GSettings* proxy,
                                                    const DesktopProxyOptions& saved) {
  const std::pair<const char*, const DesktopProxyServer*> schemes[] = {
      {"http", &saved.http}, {"https", &saved.https}, {"ftp", &saved.ftp}, {"socks", &saved.socks}};
  for (const auto& [scheme, server] : schemes) {
    if (auto written = write_back_scheme(proxy, scheme, *server); !written) return written;
  }
  auto hosts = write_back_key(proxy, kSchema, "ignore-hosts", text_list_value(saved.ignore_hosts));
  if (!hosts) return hosts;
  auto url = write_back_key(proxy, kSchema, "autoconfig-url",
                            g_variant_new_string(saved.autoconfig_url.c_str()));
  if (!url) return url;
  return write_back_key(proxy, kSchema, "mode", g_variant_new_string(saved.mode.c_str()));
}

// GIO's settings store is not safe to use from several threads at once: the keyfile store
// reloads its file, from the thread whose main context it was made in, while another thread
// reads it. So every use of the store here holds one lock, under a main context of our own that
// the store is made in and whose events (reloads, change notices) run only while the lock is
// held.
class SettingsTurn {
 public:
  SettingsTurn() : lock_(mutex()) {
    g_main_context_push_thread_default(context());
    run_pending();
  }
  ~SettingsTurn() {
    run_pending();
    g_main_context_pop_thread_default(context());
  }
  SettingsTurn(const SettingsTurn&) = delete;
  SettingsTurn& operator=(const SettingsTurn&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex turns;
    return turns;
  }
  static void run_pending() {
    while (g_main_context_iteration(context(), FALSE)) {
    }
  }
  static GMainContext* context() {
    static GMainContext* own = g_main_context_new();
    return own;
  }

  std::lock_guard<std::mutex> lock_;
};

// Every key of one change reaches the store in one write. Key by key, a reader (the keyfile
// store reloading after our own earlier write) could see the new server with the old mode.
template <typename Write>
std::expected<void, std::string> change_proxy_settings(Write write) {
  SettingsTurn turn;
  auto proxy = open_proxy_settings();
  if (!proxy) return std::unexpected(std::move(proxy.error()));
  g_settings_delay(proxy->get());
  std::expected<void, std::string> written = write(proxy->get());
  if (written) {
    g_settings_apply(proxy->get());
  } else {
    g_settings_revert(proxy->get());
  }
  return written;
}

class GnomeProxyBackend final : public SystemProxyBackend {
 public:
  std::expected<void, std::string> set_connection_proxy(
      const RasEntryName* entry, std::uint32_t flags,
      std::optional<std::string_view> server) override {
    if (entry != nullptr) return std::unexpected("GSettings: no per-connection settings");
    return change_proxy_settings(
        [&](GSettings* proxy) { return write_proxy(proxy, flags, server); });
  }

  std::vector<RasEntryName> ras_entry_names() override { return {}; }

  // Writes may still be queued for the settings service; hand them over now.
  void announce(std::uint32_t) override {
    SettingsTurn turn;
    g_settings_sync();
  }

  std::optional<SystemProxySetting> query_lan_proxy() override {
    SettingsTurn turn;
    auto proxy = open_proxy_settings();
    if (!proxy) return std::nullopt;
    const std::string mode = read_text(proxy->get(), "mode");
    const std::string url = read_text(proxy->get(), "autoconfig-url");
    const DesktopProxyServer http = read_scheme(proxy->get(), "http");
    SystemProxySetting setting{flags_for_mode(mode, !url.empty()), {}};
    // The server stays readable in every mode, as Windows keeps it when the flag is off.
    if (!http.host.empty()) setting.server = http.host + ":" + std::to_string(http.port);
    return setting;
  }

  std::expected<SavedProxyState, std::string> capture_proxy() override {
    SettingsTurn turn;
    auto proxy = open_proxy_settings();
    if (!proxy) return std::unexpected(std::move(proxy.error()));
    return SavedProxyState{{}, read_desktop_proxy(proxy->get())};
  }

  std::expected<void, std::string> write_back(const SavedProxyState& saved) override {
    if (!saved.desktop) return std::unexpected(std::string(kNoDesktopRecord));
    return change_proxy_settings(
        [&](GSettings* proxy) { return write_back_desktop(proxy, *saved.desktop); });
  }
};

}  // namespace

SystemProxyBackend& platform_proxy_backend() {
  static auto* backend = new GnomeProxyBackend;
  return *backend;
}

}  // namespace korvenal
