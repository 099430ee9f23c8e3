// Windows: elevation as the shell reports it, the data root from APPDATA, programs started
// through CreateProcessW without a console window, and consent asked by the "runas" verb.
#include "launcher/system.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>

#include "os/error.h"
#include "os/windows/win32.h"

namespace korvenal {
namespace {

using os::OwnedHandle;

std::string last_error_text() {
  return os::os_error_text(static_cast<int>(GetLastError()));
}

// The null device, inheritable, for the output we do not want.
HANDLE open_null_for_child() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Only the three standard handles reach the child, whatever else of ours is inheritable.
struct HandleList {
  std::vector<HANDLE> handles;
  std::vector<char> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;

  explicit HandleList(std::vector<HANDLE> wanted) : handles(std::move(wanted)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage.resize(size);
    auto* candidate = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(candidate, 1, 0, &size)) return;
    list = candidate;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list);
      list = nullptr;
    }
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  ~HandleList() {
    if (list != nullptr) DeleteProcThreadAttributeList(list);
  }
};

// An inheritable copy of our standard input for the child; none when we have no input.
HANDLE inheritable_input() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE copy = nullptr;
  if (input == nullptr || input == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

std::optional<DWORD> run_and_wait(std::wstring line, HANDLE input, HANDLE null_device) {
  std::vector<HANDLE> handles{null_device};
  if (input != nullptr) handles.push_back(input);
  HandleList inherited(std::move(handles));
  if (inherited.list == nullptr) return std::nullopt;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = null_device;
  startup.StartupInfo.hStdError = null_device;
  startup.lpAttributeList = inherited.list;
  PROCESS_INFORMATION started{};
  // No application name: the program is found by the system's standard search.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, &startup.StartupInfo, &started)) {
    return std::nullopt;
  }
  OwnedHandle process(started.hProcess);
  OwnedHandle thread(started.hThread);
  DWORD code = 0;
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.get(), &code)) {
    return std::nullopt;
  }
  return code;
}

}  // namespace

bool is_elevated() {
  return IsUserAnAdmin() != FALSE;
}

unsigned long current_process_id() {
  return GetCurrentProcessId();
}

std::expected<std::filesystem::path, std::string> current_exe_path() {
  auto path = os::module_path();
  if (path.empty()) return std::unexpected(last_error_text());
  return std::filesystem::path(path);
}

// Read wide: the narrow environment is in the ANSI code page, not UTF-8.
std::optional<std::string> environment_text(const char* name) {
  const wchar_t* value = _wgetenv(os::wide_from_utf8(name).c_str());
  if (value == nullptr) return std::nullopt;
  return os::utf8_from_wide_strict(value);
}

std::optional<std::filesystem::path> user_data_root() {
  const wchar_t* root = _wgetenv(L"APPDATA");
  if (root == nullptr || *root == L'\0') return std::nullopt;
  return std::filesystem::path(root);
}

bool run_program_quietly(const std::string& program, const std::vector<std::string>& args) {
  OwnedHandle null_device(open_null_for_child());
  if (!null_device.valid()) return false;
  OwnedHandle input(inheritable_input());
  const auto code = run_and_wait(os::command_line(os::wide_from_utf8(program), args), input.get(),
                                 null_device.get());
  return code == 0;
}

// ShellExecuteEx rather than ShellExecute: it gives the system's error code when the start
// fails, the user's refusal of the consent prompt (ERROR_CANCELLED) among them.
std::expected<void, std::string> start_elevated(const std::filesystem::path& exe,
                                                const std::vector<std::string>& args) {
  const std::wstring file = exe.wstring();
  const std::wstring parameters = os::argument_line(args);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return std::unexpected(last_error_text());
  return {};
}

// The elevated instance runs under the user's own account and profile folders.
void create_files_as_invoking_user() {}

}  // namespace korvenal
