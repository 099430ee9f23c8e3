/*
 * Connects the shell's desktop interfaces to the current user's registry, known folders and link
 * handlers. Autostart and scheme registration both write through set_user_text and take the
 * program's path from current_exe(), so the entries hold the path as first asked for. The
 * factories at the end hand out the classes as their interfaces. Failures travel back as text,
 * with the system's error where a system call failed.
 */
#include "shell/windows/desktop.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>

#include "os/error.h"
#include "os/windows/win32.h"
#include "shell/desktop.h"
#include "shell/process.h"
#include "util/path_text.h"

namespace korvenal::shell::windows {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Ends in a backslash because the scheme name is appended directly to it.
constexpr const wchar_t* kClassesKey = L"Software\\Classes\\";

// Registry functions return their error code instead of setting GetLastError, so the code has to
// be passed in.
std::string registry_error(std::string_view what, LSTATUS code) {
  return std::string(what) + ": " + os::os_error_text(static_cast<int>(code));
}

// A text value under the current user's key (the key made when missing); a null name is the
// key's default value.
Status set_user_text(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  // Opens the key when it already exists and creates missing parent keys too. Only the right to
  // set values is requested, so this handle cannot be used for reading.
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS)
    return std::unexpected(registry_error("cannot create a key", status));
  // The size is in bytes and must include the terminating null: "ab" takes (2 + 1) * 2 = 6 bytes,
  // and an empty text 2.
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  status =
      RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  // Closed before the status is examined, so a failed write does not leak the key.
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS)
    return std::unexpected(registry_error("cannot write a value", status));
  return {};
}

std::expected<bool, std::string> user_value_exists(const std::wstring& key, const wchar_t* name) {
  // Asks for no data and accepts any value type, so only existence is tested, not the text. A
  // missing key reports the same code as a missing value and also gives false.
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr);
  if (status == ERROR_SUCCESS) return true;
  if (status == ERROR_FILE_NOT_FOUND) return false;
  return std::unexpected(registry_error("cannot read a value", status));
}

Status delete_user_value(const std::wstring& key, const wchar_t* name) {
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), name);
  // A value that is already gone is the wanted result, so disabling twice succeeds.
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
  return std::unexpected(registry_error("cannot delete a value", status));
}

std::expected<std::filesystem::path, std::string> known_folder(REFKNOWNFOLDERID folder,
                                                               std::string_view identifier) {
  wchar_t* path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(result)) {
    // The buffer must be released after a failure as well; CoTaskMemFree accepts null.
    CoTaskMemFree(path);
    return std::unexpected("no data folder for this user: " +
                           os::os_error_text(static_cast<int>(result)));
  }
  // Copies the text, so the system's buffer can be freed before the identifier is appended. The
  // resulting folder is not created here.
  std::filesystem::path base(path);
  CoTaskMemFree(path);
  return base / os::wide_from_utf8(identifier);
}

// Only a well-formed scheme name becomes a key name: letters, then letters, digits, "+", "-"
// and ".".
bool valid_scheme(std::string_view scheme) {
  // Plain ASCII ranges keep the result independent of the locale.
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto rest = [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  // The empty test comes first because front() needs a character. "web+app" passes; "1app" fails
  // on its first character, and "a\b" on the backslash, which would otherwise name a deeper key.
  return !scheme.empty() && letter(scheme.front()) && std::ranges::all_of(scheme, rest);
}

// Adds quotes without escaping any inside, which suits paths: a Windows file name cannot contain a
// quotation mark.
std::wstring quoted(const std::wstring& text) {
  return L"\"" + text + L"\"";
}

// One Run value, named after the product, is the whole state: enable() writes or overwrites it,
// disable() removes it and is_enabled() looks for it. Nothing is cached, so a change made outside
// the program shows at the next query.
class RunValueAutostart final : public Autostart {
 public:
  RunValueAutostart(const Config& config, std::vector<std::string> args)
      : name_(os::wide_from_utf8(config.product_name)), args_(std::move(args)) {}

  Status enable() override {
    return set_user_text(kRunKey, name_.c_str(),
                         os::command_line(os::wide_from_utf8(current_exe()), args_));
  }
  Status disable() override { return delete_user_value(kRunKey, name_.c_str()); }
  std::expected<bool, std::string> is_enabled() override {
    return user_value_exists(kRunKey, name_.c_str());
  }

 private:
  std::wstring name_;
  std::vector<std::string> args_;
};

// Supplies the Windows registration step for ConfiguredDeepLink, which gets the configured schemes
// and this process's original arguments. The product name is copied for use in later
// registrations.
class ClassesDeepLink final : public ConfiguredDeepLink {
 public:
  ClassesDeepLink(App& app, const Config& config)
      : ConfiguredDeepLink(app, config.deep_link_schemes, original_args()),
        product_name_(config.product_name) {}

  Status register_scheme(std::string_view scheme) override {
    return register_url_scheme(product_name_, text_path(current_exe()), scheme);
  }

 private:
  std::string product_name_;
};

// The shell may hand the link to a COM extension: the caller's thread has COM initialised, as
// the window's thread of a WebView2 host does.
class ShellOpener final : public Opener {
 public:
  Status open_url(std::string_view url) override {
    // This check must come before ShellExecuteW, whose "open" verb would also start a program or
    // open a document given as a path.
    if (!openable_url(url)) return std::unexpected("not allowed to open " + std::string(url));
    // The HINSTANCE returned is not a real module handle, only a number to compare. For example,
    // 31 means no associated program, and the message then ends in "(shell error 31)".
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", os::wide_from_utf8(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Greater than 32 is a started handler; anything else is the shell's own error number.
    if (result > 32) return {};
    return std::unexpected("cannot open " + std::string(url) + " (shell error " +
                           std::to_string(result) + ")");
  }
};

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) {
  return known_folder(FOLDERID_RoamingAppData, identifier);
}

std::expected<std::filesystem::path, std::string> local_data_dir(std::string_view identifier) {
  return known_folder(FOLDERID_LocalAppData, identifier);
}

// The scheme's key marks it as a URL protocol; its open command passes the link as one quoted
// argument.
Status register_url_scheme(std::string_view product_name, const std::filesystem::path& exe,
                           std::string_view scheme) {
  // Checked before any write, since the scheme becomes part of the key's path.
  if (!valid_scheme(scheme)) return std::unexpected("not a URL scheme: " + std::string(scheme));
  const std::wstring key = kClassesKey + os::wide_from_utf8(scheme);
  const std::wstring program = quoted(exe.wstring());
  const std::wstring description = L"URL:" + os::wide_from_utf8(product_name) + L" Protocol";
  // The four writes stop at the first failure and earlier ones are not undone. The open command
  // comes last, so a failure before it leaves any previous command unchanged. Repeating the call
  // overwrites the same values.
  if (auto done = set_user_text(key, nullptr, description); !done) return done;
  // Windows looks for the presence of this value, not its text.
  if (auto done = set_user_text(key, L"URL Protocol", L""); !done) return done;
  // The suffix picks the first icon in the program file.
  if (auto done = set_user_text(key + L"\\DefaultIcon", nullptr, program + L",0"); !done) {
    return done;
  }
  // For C:\My App\k.exe the command reads "C:\My App\k.exe" "%1", and Windows puts the link in
  // place of %1. Without the first pair of quotes the space could split the program's path.
  return set_user_text(key + L"\\shell\\open\\command", nullptr, program + L" \"%1\"");
}

// Making the object leaves the registry untouched; the arguments are kept until enable() writes
// them.
std::unique_ptr<Autostart> make_autostart(const Config& config, std::vector<std::string> args) {
  return std::make_unique<RunValueAutostart>(config, std::move(args));
}

std::unique_ptr<DeepLink> make_deep_link(App& app, const Config& config) {
  return std::make_unique<ClassesDeepLink>(app, config);
}

std::unique_ptr<Opener> make_opener() {
  return std::make_unique<ShellOpener>();
}

}  // namespace korvenal::shell::windows
