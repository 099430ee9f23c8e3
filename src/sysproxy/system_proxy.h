// The system proxy: the per-connection proxy flags of the LAN connection and of every dial-up
// or VPN (RAS) entry, set, read back, and the user's own setting captured and written back.
//
// The logic here is portable; the system is reached through SystemProxyBackend:
//   Windows  WinINet's per-connection options and the RAS phone book (windows/wininet.cpp);
//            a failed set gives "InternetSetOption failed: " and the system's message.
//   Linux    the desktop proxy of GNOME, GSettings org.gnome.system.proxy (linux/gsettings.cpp);
//            without that schema query_system_proxy gives none and apply_system_proxy fails
//            with "GSettings: schema org.gnome.system.proxy is not installed".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvenal {

// Per-connection flags, with the values of Windows' PROXY_TYPE_* flags. The names differ from
// Windows' own, which <wininet.h> defines as macros.
inline constexpr std::uint32_t kProxyTypeDirect = 1;
inline constexpr std::uint32_t kProxyTypeProxy = 2;
inline constexpr std::uint32_t kProxyTypeAutoProxyUrl = 4;
inline constexpr std::uint32_t kProxyTypeAutoDetect = 8;

// The announcements made after every change, in this order (Windows' INTERNET_OPTION_*).
inline constexpr std::uint32_t kInternetOptionProxySettingsChanged = 95;
inline constexpr std::uint32_t kInternetOptionSettingsChanged = 39;
inline constexpr std::uint32_t kInternetOptionRefresh = 37;

// Written with every proxy server: local names, loopback and the private IPv4 ranges.
inline constexpr std::string_view PROXY_BYPASS_LIST =
    "localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;"
    "172.23.*;172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;"
    "192.168.*;<local>";

// A phone-book entry's name in UTF-16; c_str() is the NUL-terminated form Windows takes.
using RasEntryName = std::u16string;

// The LAN connection's setting as read back; server is empty when none is set.
struct SystemProxySetting {
  std::uint32_t flags = 0;
  std::string server;
};

// One connection's proxy options exactly as the system keeps them; a text that is not set is
// none, which differs from an empty one.
struct ConnectionProxyOptions {
  std::optional<RasEntryName> entry;  // none: the LAN connection
  std::uint32_t flags = 0;
  std::optional<std::string> server;
  std::optional<std::string> bypass;
  bool operator==(const ConnectionProxyOptions&) const = default;
};

// One scheme's proxy on the GNOME desktop.
struct DesktopProxyServer {
  std::string host;
  std::int32_t port = 0;
  bool operator==(const DesktopProxyServer&) const = default;
};

// The GNOME desktop proxy: the keys the program changes and those that give a mode its meaning.
struct DesktopProxyOptions {
  std::string mode;
  std::string autoconfig_url;
  std::vector<std::string> ignore_hosts;
  DesktopProxyServer http, https, ftp, socks;
  bool operator==(const DesktopProxyOptions&) const = default;
};

// The user's own proxy setting, captured before the program's proxy is first applied and
// written back exactly by a restore. Each backend fills its system's part:
//   Windows  connections: the LAN connection first, then every phone-book entry;
//   GNOME    desktop.
struct SavedProxyState {
  std::vector<ConnectionProxyOptions> connections;
  std::optional<DesktopProxyOptions> desktop;
  bool operator==(const SavedProxyState&) const = default;
};

// What the portable logic needs from the system.
class SystemProxyBackend {
 public:
  virtual ~SystemProxyBackend() = default;

  // Sets the flags of one connection (entry null: the LAN connection). With a server it also
  // writes the server and PROXY_BYPASS_LIST; without one the connection keeps its own.
  virtual std::expected<void, std::string> set_connection_proxy(
      const RasEntryName* entry, std::uint32_t flags, std::optional<std::string_view> server) = 0;

  // All phone-book entries in the system's order; empty on any error.
  virtual std::vector<RasEntryName> ras_entry_names() = 0;

  // Tells the system that one kind of setting changed; nothing to report.
  virtual void announce(std::uint32_t option) = 0;

  // The LAN connection's flags and server, or none when they cannot be read.
  virtual std::optional<SystemProxySetting> query_lan_proxy() = 0;

  // Everything that the program's proxy replaces, as it is now; or the system's error.
  virtual std::expected<SavedProxyState, std::string> capture_proxy() = 0;

  // Writes a captured setting back exactly. Fails with the LAN connection's (or the desktop's)
  // error; a phone-book entry that cannot be written keeps its setting and the others follow.
  virtual std::expected<void, std::string> write_back(const SavedProxyState& saved) = 0;
};

// This platform's backend; lives as long as the process.
SystemProxyBackend& platform_proxy_backend();

// Sets the LAN connection, then every phone-book entry, then announces the change. Gives the
// number of entries set, or the LAN connection's error (then nothing else is touched).
std::expected<std::uint32_t, std::string> apply_system_proxy(
    std::uint32_t flags, std::optional<std::string_view> server);

// What the user has before the program's proxy is applied, to be given back later.
std::expected<SavedProxyState, std::string> capture_system_proxy();

// Writes a captured setting back exactly, then announces the change.
std::expected<void, std::string> restore_system_proxy(const SavedProxyState& saved);

std::optional<SystemProxySetting> query_system_proxy();
std::vector<RasEntryName> ras_entry_names();

// The same over a given backend.
std::expected<std::uint32_t, std::string> apply_system_proxy(
    SystemProxyBackend& backend, std::uint32_t flags, std::optional<std::string_view> server);
std::expected<void, std::string> restore_system_proxy(SystemProxyBackend& backend,
                                                      const SavedProxyState& saved);

}  // namespace korvenal
