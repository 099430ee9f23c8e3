// Windows: the processes of a Toolhelp snapshot, each image path read with the limited query
// right, which is all a process of another user or a service grants us.
#include "apps/process_list.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdlib>

#include "apps/apps.h"
#include "os/windows/win32.h"

namespace korvenal {
namespace {

// Room for the longest path we list and its terminating NUL.
constexpr DWORD kImagePathBuffer = kMaxImagePathUnits + 1;

std::optional<std::string> image_path_of(DWORD process_id) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return std::nullopt;
  std::wstring path(kImagePathBuffer, L'\0');
  DWORD size = kImagePathBuffer;
  const bool read = QueryFullProcessImageNameW(process, 0, path.data(), &size) != FALSE;
  CloseHandle(process);
  if (!read) return std::nullopt;
  path.resize(size);
  return os::utf8_from_wide(path);
}

}  // namespace

std::vector<std::string> running_image_paths() {
  std::vector<std::string> paths;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return paths;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (auto path = image_path_of(entry.th32ProcessID)) paths.push_back(std::move(*path));
  }
  CloseHandle(snapshot);
  return paths;
}

std::optional<std::string> system_folder_variable() {
  const wchar_t* value = _wgetenv(L"WINDIR");
  if (value == nullptr) return std::nullopt;
  return os::utf8_from_wide_strict(value);
}

std::optional<std::string> own_executable_path() {
  const auto path = os::module_path();
  if (path.empty()) return std::nullopt;
  return os::utf8_from_wide(path);
}

std::vector<std::string> platform_system_prefixes() {
  return {"C:\\Windows"};
}

}  // namespace korvenal
