/*
 * Takes the bytes of an update package to a running installer. launch_installer drives the steps:
 * it recognises the kind, forms the file name, writes the file into a fresh folder, then builds
 * and starts the command. The kind and the name are settled before the disk is touched; a failure
 * after that removes the folder again. Windows errors are turned into text on the spot and passed
 * up in the result.
 */
#include "update/windows/installer.h"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>

#include "os/error.h"
#include "os/random.h"
#include "util/semver.h"

namespace korvenal::update::windows {
namespace {

namespace fs = std::filesystem;

// The view's length is found by the literal's terminating zero, which works because none of the
// eight bytes is zero.
constexpr std::string_view kMsiSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::string_view kProgramSignature = "MZ";

// Reads the thread's last error, which a later system call may overwrite. Callers therefore take
// this text first and build the rest of their message afterwards.
std::string last_error_text() {
  return os::os_error_text(static_cast<int>(GetLastError()));
}

std::string text_of(const fs::path& path) {
  return os::utf8_from_wide(path.wstring());
}

// The user's temporary folder, with its trailing separator.
std::expected<fs::path, std::string> temporary_folder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  // On success the count leaves out the terminating zero; for a buffer that is too small it is the
  // size needed, which exceeds the buffer. Zero is a failure of the call itself.
  if (length == 0 || length > folder.size()) {
    return std::unexpected("cannot find the temporary folder: " + last_error_text());
  }
  folder.resize(length);
  return fs::path(folder);
}

// A folder of a random name, made here and now: CreateDirectoryW fails for one that exists.
std::expected<fs::path, std::string> create_own_folder() {
  auto parent = temporary_folder();
  if (!parent) return std::unexpected(parent.error());
  auto name = os::new_uuid_v4();
  if (!name) return std::unexpected("cannot name the installer's folder: " + name.error());
  const auto folder = *parent / ("Korvenal-update-" + *name);
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
    const auto error = last_error_text();
    return std::unexpected("cannot create " + text_of(folder) + ": " + error);
  }
  return folder;
}

// CREATE_NEW refuses a file that already exists, and share mode 0 keeps others from opening it
// while the handle is open, so the installer can be started only once this handle is closed. Empty
// input leaves an empty file and succeeds.
std::expected<void, std::string> write_new_file(const fs::path& file, std::string_view bytes) {
  os::OwnedHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  // Must be called straight after the failing call, since it reads the last error when it runs.
  const auto failed = [&] {
    const auto error = last_error_text();
    return std::unexpected("cannot write " + text_of(file) + ": " + error);
  };
  if (!handle.valid()) return failed();
  // One call writes at most a DWORD's worth.
  constexpr std::size_t kMaxChunk = 1u << 30;
  while (!bytes.empty()) {
    // The limit of 2^30 fits a DWORD, so the cast loses nothing. When each call writes its full
    // chunk, 2.5 GiB takes three calls: 1, 1 and 0.5 GiB.
    const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kMaxChunk));
    DWORD written = 0;
    if (!WriteFile(handle.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
      return failed();
    }
    // Advances by what was written, not by the chunk, so a short write goes on with the remainder.
    bytes.remove_prefix(written);
  }
  return {};
}

std::expected<fs::path, std::string> system_folder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  // The same length rule as for GetTempPathW: more than the buffer holds means it was too small.
  if (length == 0 || length > folder.size()) {
    return std::unexpected("cannot find the system folder: " + last_error_text());
  }
  folder.resize(length);
  return fs::path(folder);
}

// ShellExecuteExW may hand the start to shell extensions, which need COM on the thread.
class ComOnThisThread {
 public:
  ComOnThisThread()
      : initialised_(
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  ~ComOnThisThread() {
    // Each successful CoInitializeEx needs one CoUninitialize, also when it returns S_FALSE
    // because COM was already initialised. A failed one, such as RPC_E_CHANGED_MODE, must not be
    // balanced. A copy would balance twice, hence the deleted copy operations.
    if (initialised_) CoUninitialize();
  }
  ComOnThisThread(const ComOnThisThread&) = delete;
  ComOnThisThread& operator=(const ComOnThisThread&) = delete;

 private:
  bool initialised_;
};

// Joins building and starting the command into one result, so launch_installer has a single
// failure after the write to clean up for.
std::expected<os::OwnedHandle, std::string> start_written_installer(InstallerKind kind,
                                                                    const fs::path& file) {
  auto command = installer_command(kind, file);
  if (!command) return std::unexpected(command.error());
  return start_installer(*command);
}

// Its callers already have an error to return, so a failed removal is dropped; the error_code
// overload reports it without throwing.
void remove_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

// starts_with is false for input shorter than the signature, so empty bytes give none.
std::optional<InstallerKind> installer_kind(std::string_view bytes) {
  if (bytes.starts_with(kMsiSignature)) return InstallerKind::msi;
  if (bytes.starts_with(kProgramSignature)) return InstallerKind::executable;
  return std::nullopt;
}

std::expected<std::wstring, std::string> installer_file_name(std::string_view version,
                                                             InstallerKind kind) {
  if (!parse_semver(version)) {
    return std::unexpected("invalid update version \"" + std::string(version) + "\"");
  }
  const wchar_t* extension = kind == InstallerKind::msi ? L".msi" : L".exe";
  return L"Korvenal-" + os::wide_from_utf8(version) + L"-setup" + extension;
}

// file_name must be a plain name: joining an absolute path would replace the folder. When the
// write fails, the folder goes too, along with any partly written file.
std::expected<fs::path, std::string> write_installer(std::string_view bytes,
                                                     std::wstring_view file_name) {
  auto folder = create_own_folder();
  if (!folder) return std::unexpected(folder.error());
  const auto file = *folder / file_name;
  if (auto written = write_new_file(file, bytes); !written) {
    remove_folder(*folder);
    return std::unexpected(written.error());
  }
  return file;
}

std::expected<InstallerCommand, std::string> installer_command(InstallerKind kind,
                                                               const fs::path& file) {
  if (kind == InstallerKind::executable)
    return InstallerCommand{file, L"/P /R", file.parent_path()};
  // The parameters are one string, so the file's path is quoted: unquoted, C:\My Temp\a.msi would
  // reach msiexec as two arguments. The program path travels in its own field and needs no quotes.
  auto system = system_folder();
  if (!system) return std::unexpected(system.error());
  return InstallerCommand{*system / L"msiexec.exe",
                          L"/i " + os::quote_argument(file.wstring()) + L" /passive",
                          file.parent_path()};
}

std::expected<os::OwnedHandle, std::string> start_installer(const InstallerCommand& command) {
  // Declared first so that COM stays initialised until the function returns. The start structure
  // only points into command's strings, which must live through the call.
  ComOnThisThread com;
  SHELLEXECUTEINFOW start{};
  start.cbSize = sizeof start;
  // NOASYNC: the start is complete on return, as the process ends right after it.
  start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  start.lpVerb = L"open";
  start.lpFile = command.program.c_str();
  start.lpParameters = command.parameters.c_str();
  start.lpDirectory = command.folder.c_str();
  start.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&start)) {
    // Taken before com is destroyed on return, as CoUninitialize may change the last error.
    const auto error = last_error_text();
    return std::unexpected("cannot start the update installer " + text_of(command.program) + ": " +
                           error);
  }
  // SEE_MASK_NOCLOSEPROCESS above is what asks for this handle, and closing it falls to us.
  return os::OwnedHandle(start.hProcess);
}

std::expected<os::OwnedHandle, std::string> launch_installer(std::string_view package,
                                                             std::string_view version) {
  const auto kind = installer_kind(package);
  if (!kind) {
    return std::unexpected(
        "the update package is not a Windows installer (neither an MSI package nor a program)");
  }
  auto name = installer_file_name(version, *kind);
  if (!name) return std::unexpected(name.error());
  auto file = write_installer(package, *name);
  if (!file) return std::unexpected(file.error());
  auto started = start_written_installer(*kind, *file);
  // The parent is the folder made for this one file, so nothing else is removed. After a
  // successful start it stays, because the installer runs from it.
  if (!started) remove_folder(file->parent_path());
  return started;
}

}  // namespace korvenal::update::windows
