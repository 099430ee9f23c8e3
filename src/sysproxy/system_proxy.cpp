#include "sysproxy/system_proxy.h"

namespace korvenal {
namespace {

constexpr std::uint32_t kAnnouncements[] = {
    kInternetOptionProxySettingsChanged,
    kInternetOptionSettingsChanged,
    kInternetOptionRefresh,
};

void announce_change(SystemProxyBackend& backend) {
  for (std::uint32_t option : kAnnouncements) backend.announce(option);
}

}  // namespace

std::expected<std::uint32_t, std::string> apply_system_proxy(
    SystemProxyBackend& backend, std::uint32_t flags, std::optional<std::string_view> server) {
  if (auto lan = backend.set_connection_proxy(nullptr, flags, server); !lan) {
    return std::unexpected(std::move(lan.error()));
  }
  std::uint32_t entries_set = 0;
  for (const RasEntryName& entry : backend.ras_entry_names()) {
    // An entry that cannot be set keeps its own setting; the others still follow.
    if (backend.set_connection_proxy(&entry, flags, server)) ++entries_set;
  }
  announce_change(backend);
  return entries_set;
}

std::expected<void, std::string> restore_system_proxy(SystemProxyBackend& backend,
                                                      const SavedProxyState& saved) {
  // As with applying: when the LAN connection fails, nothing else was written.
  if (auto written = backend.write_back(saved); !written) return written;
  announce_change(backend);
  return {};
}

std::expected<std::uint32_t, std::string> apply_system_proxy(
    std::uint32_t flags, std::optional<std::string_view> server) {
  return apply_system_proxy(platform_proxy_backend(), flags, server);
}

std::expected<SavedProxyState, std::string> capture_system_proxy() {
  return platform_proxy_backend().capture_proxy();
}

std::expected<void, std::string> restore_system_proxy(const SavedProxyState& saved) {
  return restore_system_proxy(platform_proxy_backend(), saved);
}

std::optional<SystemProxySetting> query_system_proxy() {
  return platform_proxy_backend().query_lan_proxy();
}

std::vector<RasEntryName> ras_entry_names() {
  return platform_proxy_backend().ras_entry_names();
}

}  // namespace korvenal
