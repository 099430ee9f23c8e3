#include "sysproxy/system_proxy.h"

namespace korvenal {
namespace {

// Written when no flags of the user's were saved: direct, with automatic detection.
constexpr std::uint32_t kRestoreWithoutSaved = kProxyTypeDirect | kProxyTypeAutoDetect;

constexpr std::uint32_t kAnnouncements[] = {
    kInternetOptionProxySettingsChanged,
    kInternetOptionSettingsChanged,
    kInternetOptionRefresh,
};

// Takes the saved flags out; the caller writes them after the lock is released.
std::uint32_t take_restore_flags() {
  auto state = lock_saved_proxy();
  const std::uint32_t flags = state->saved ? state->flags | kProxyTypeDirect : kRestoreWithoutSaved;
  state->saved = false;
  return flags;
}

}  // namespace

SavedProxyLock lock_saved_proxy() {
  // Never destroyed, so a restore from an exit path still finds it.
  static auto* mutex = new std::mutex;
  static auto* state = new SavedProxyState;
  return SavedProxyLock(*mutex, *state);
}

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
  for (std::uint32_t option : kAnnouncements) backend.announce(option);
  return entries_set;
}

std::expected<void, std::string> restore_system_proxy(SystemProxyBackend& backend) {
  auto applied = apply_system_proxy(backend, take_restore_flags(), std::nullopt);
  if (!applied) return std::unexpected(std::move(applied.error()));
  return {};
}

std::expected<std::uint32_t, std::string> apply_system_proxy(
    std::uint32_t flags, std::optional<std::string_view> server) {
  return apply_system_proxy(platform_proxy_backend(), flags, server);
}

std::expected<void, std::string> restore_system_proxy() {
  return restore_system_proxy(platform_proxy_backend());
}

std::optional<SystemProxySetting> query_system_proxy() {
  return platform_proxy_backend().query_lan_proxy();
}

std::vector<RasEntryName> ras_entry_names() {
  return platform_proxy_backend().ras_entry_names();
}

}  // namespace korvenal
