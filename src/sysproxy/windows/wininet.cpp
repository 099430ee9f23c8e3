// The system proxy on Windows: WinINet's per-connection options of the LAN connection and of
// every RAS phone-book entry, and the announcements that make running programs reload them.
#include <windows.h>
// After <windows.h>, which it needs.
#include <wininet.h>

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

INTERNET_PER_CONN_OPTIONW flags_option(std::uint32_t flags) {
  INTERNET_PER_CONN_OPTIONW option{};
  option.dwOption = INTERNET_PER_CONN_FLAGS;
  option.Value.dwValue = flags;
  return option;
}

INTERNET_PER_CONN_OPTIONW text_option(DWORD number, std::wstring& text) {
  INTERNET_PER_CONN_OPTIONW option{};
  option.dwOption = number;
  option.Value.pszValue = text.data();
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
      options[count++] = text_option(INTERNET_PER_CONN_PROXY_SERVER, server_text);
      options[count++] = text_option(INTERNET_PER_CONN_PROXY_BYPASS, bypass_text);
    }
    std::wstring connection = entry ? std::wstring(entry->begin(), entry->end()) : L"";
    auto list = option_list(entry ? connection.data() : nullptr, options, count);
    if (!InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list))) {
      return std::unexpected(kSetFailed + os::os_error_text(os::last_os_error()));
    }
    return {};
  }

  std::vector<RasEntryName> ras_entry_names() override {
    return read_ras_entry_names(enumerate_phone_book);
  }

  void announce(std::uint32_t option) override { InternetSetOptionW(nullptr, option, nullptr, 0); }

  std::optional<SystemProxySetting> query_lan_proxy() override {
    INTERNET_PER_CONN_OPTIONW options[2] = {flags_option(0)};
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    auto list = option_list(nullptr, options, 2);
    DWORD size = sizeof(list);
    if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
      return std::nullopt;
    }
    SystemProxySetting setting{options[0].Value.dwValue, {}};
    if (wchar_t* server = options[1].Value.pszValue) {
      setting.server = os::utf8_from_wide(server);
      GlobalFree(server);
    }
    return setting;
  }
};

}  // namespace

SystemProxyBackend& platform_proxy_backend() {
  static auto* backend = new WinInetProxyBackend;
  return *backend;
}

}  // namespace korvenal
