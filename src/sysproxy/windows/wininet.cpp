// The system proxy on Windows: WinINet's per-connection options of the LAN connection and of
// every RAS phone-book entry, and the announcements that make running programs reload them.
#include <windows.h>
// After <windows.h>, which it needs.
#include <wininet.h>

#include <optional>
#include <string>

#include "os/error.h"
#include "os/windows/wide.h"
#include "sysproxy/system_proxy.h"
#include "sysproxy/windows/ras_entries.h"

namespace korvenal {
namespace {

// The portable names stand for these Windows values.
static_assert(kProxyTypeDirect == PROXY_TYPE_DIRECT);
static_assert(kProxyTypeProxy == PROXY_TYPE_PROXY);
static_assert(kProxyTypeAutoProxyUrl == PROXY_TYPE_AUTO_PROXY_URL);
static_assert(kProxyTypeAutoDetect == PROXY_TYPE_AUTO_DETECT);
static_assert(kInternetOptionProxySettingsChanged == INTERNET_OPTION_PROXY_SETTINGS_CHANGED);
static_assert(kInternetOptionSettingsChanged == INTERNET_OPTION_SETTINGS_CHANGED);
static_assert(kInternetOptionRefresh == INTERNET_OPTION_REFRESH);
static_assert(sizeof(INTERNET_PER_CONN_OPTION_LISTW) == 32);

constexpr char kSetFailed[] = "InternetSetOption failed: ";
constexpr char kQueryFailed[] = "InternetQueryOption failed: ";

INTERNET_PER_CONN_OPTIONW flags_option(std::uint32_t flags) {
  INTERNET_PER_CONN_OPTIONW option{};
  option.dwOption = INTERNET_PER_CONN_FLAGS;
  option.Value.dwValue = flags;
  return option;
}

// text null: the option is cleared.
INTERNET_PER_CONN_OPTIONW text_option(DWORD number, wchar_t* text) {
  INTERNET_PER_CONN_OPTIONW option{};
  option.dwOption = number;
  option.Value.pszValue = text;
  return option;
}

// connection: an entry's name, or null for the LAN connection.
INTERNET_PER_CONN_OPTION_LISTW option_list(wchar_t* connection, INTERNET_PER_CONN_OPTIONW* options,
                                           DWORD count) {
  INTERNET_PER_CONN_OPTION_LISTW list{};
  list.dwSize = sizeof(list);
  list.pszConnection = connection;
  list.dwOptionCount = count;
  list.pOptions = options;
  return list;
}

// The name as Windows takes it; the text must outlive the list that points into it.
std::wstring connection_name(const RasEntryName* entry) {
  return entry ? std::wstring(entry->begin(), entry->end()) : L"";
}

wchar_t* connection_pointer(const RasEntryName* entry, std::wstring& name) {
  return entry ? name.data() : nullptr;
}

std::expected<void, std::string> set_options(const RasEntryName* entry,
                                             INTERNET_PER_CONN_OPTIONW* options, DWORD count) {
  std::wstring name = connection_name(entry);
  auto list = option_list(connection_pointer(entry, name), options, count);
  if (!InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list))) {
    return std::unexpected(kSetFailed + os::os_error_text(os::last_os_error()));
  }
  return {};
}

// Windows gives texts in buffers of its own, freed here.
std::optional<std::string> take_text(wchar_t* text) {
  if (text == nullptr) return std::nullopt;
  std::string utf8 = os::utf8_from_wide(text);
  GlobalFree(text);
  return utf8;
}

std::expected<ConnectionProxyOptions, std::string> query_connection(const RasEntryName* entry) {
  INTERNET_PER_CONN_OPTIONW options[3] = {flags_option(0),
                                          text_option(INTERNET_PER_CONN_PROXY_SERVER, nullptr),
                                          text_option(INTERNET_PER_CONN_PROXY_BYPASS, nullptr)};
  std::wstring name = connection_name(entry);
  auto list = option_list(connection_pointer(entry, name), options, 3);
  DWORD size = sizeof(list);
  if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
    return std::unexpected(kQueryFailed + os::os_error_text(os::last_os_error()));
  }
  ConnectionProxyOptions read;
  if (entry) read.entry = *entry;
  read.flags = options[0].Value.dwValue;
  read.server = take_text(options[1].Value.pszValue);
  read.bypass = take_text(options[2].Value.pszValue);
  return read;
}

std::optional<std::wstring> wide_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return os::wide_from_utf8(*text);
}

wchar_t* wide_pointer(std::optional<std::wstring>& text) {
  return text ? text->data() : nullptr;
}

std::expected<void, std::string> write_connection(const ConnectionProxyOptions& saved) {
  auto server = wide_text(saved.server);
  auto bypass = wide_text(saved.bypass);
  INTERNET_PER_CONN_OPTIONW options[3] = {
      flags_option(saved.flags), text_option(INTERNET_PER_CONN_PROXY_SERVER, wide_pointer(server)),
      text_option(INTERNET_PER_CONN_PROXY_BYPASS, wide_pointer(bypass))};
  return set_options(saved.entry ? &*saved.entry : nullptr, options, 3);
}

class WinInetProxyBackend final : public SystemProxyBackend {
 public:
  // Without a server only the flags option is sent, so the connection keeps its own server
  // and bypass list.
  std::expected<void, std::string> set_connection_proxy(
      const RasEntryName* entry, std::uint32_t flags,
      std::optional<std::string_view> server) override {
    INTERNET_PER_CONN_OPTIONW options[3] = {flags_option(flags)};
    DWORD count = 1;
    // The options point into these texts.
    std::wstring server_text, bypass_text;
    if (server) {
      server_text = os::wide_from_utf8(*server);
      bypass_text = os::wide_from_utf8(PROXY_BYPASS_LIST);
      options[count++] = text_option(INTERNET_PER_CONN_PROXY_SERVER, server_text.data());
      options[count++] = text_option(INTERNET_PER_CONN_PROXY_BYPASS, bypass_text.data());
    }
    return set_options(entry, options, count);
  }

  std::vector<RasEntryName> ras_entry_names() override {
    return read_ras_entry_names(enumerate_phone_book);
  }

  void announce(std::uint32_t option) override { InternetSetOptionW(nullptr, option, nullptr, 0); }

  std::optional<SystemProxySetting> query_lan_proxy() override {
    auto lan = query_connection(nullptr);
    if (!lan) return std::nullopt;
    return SystemProxySetting{lan->flags, lan->server.value_or("")};
  }

  // Every connection that applying sets. An entry that cannot be read is left out, as applying
  // would hardly set it either.
  std::expected<SavedProxyState, std::string> capture_proxy() override {
    auto lan = query_connection(nullptr);
    if (!lan) return std::unexpected(std::move(lan.error()));
    SavedProxyState saved{{std::move(*lan)}, std::nullopt};
    for (const RasEntryName& entry : ras_entry_names()) {
      if (auto read = query_connection(&entry)) saved.connections.push_back(std::move(*read));
    }
    return saved;
  }

  // Texts that were not set are cleared again.
  std::expected<void, std::string> write_back(const SavedProxyState& saved) override {
    for (const ConnectionProxyOptions& connection : saved.connections) {
      auto written = write_connection(connection);
      if (!written && !connection.entry) return written;
    }
    return {};
  }
};

}  // namespace

SystemProxyBackend& platform_proxy_backend() {
  static auto* backend = new WinInetProxyBackend;
  return *backend;
}

}  // namespace korvenal
