// Windows: the program's path and command line as the system keeps them; a restart starts a
// new process with the same command line and ends this one, as there is no exec.
#include "shell/process.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdlib>
#include <cstring>

#include "os/error.h"
#include "os/windows/win32.h"

namespace korvenal::shell {
namespace {

// Kept from the first answer, so a restart after an update starts the installed path.
const std::wstring& own_path() {
  static const std::wstring path = os::module_path();
  return path;
}

// The clock's 100-nanosecond units as milliseconds.
double milliseconds(const FILETIME& time) {
  ULARGE_INTEGER units;
  units.LowPart = time.dwLowDateTime;
  units.HighPart = time.dwHighDateTime;
  return static_cast<double>(units.QuadPart) / 10000.0;
}

}  // namespace

std::string current_exe() {
  return os::utf8_from_wide(own_path());
}

std::vector<std::string> original_args() {
  int count = 0;
  wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (split == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(os::utf8_from_wide(split[i]));
  LocalFree(split);
  return args;
}

// The new process gets none of our handles, so it holds nothing this one still owns; the
// caller has let go of the single instance first, or the new start waits until we are gone.
void exec_self() {
  if (own_path().empty()) return;
  std::wstring line = GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(own_path().c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started)) {
    return;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  std::_Exit(0);
}

std::expected<void, std::string> run_on_thread(std::size_t stack_bytes, std::function<void()> fn) {
  // The size is what the thread reserves, not only what it commits at first.
  HANDLE thread = CreateThread(
      nullptr, stack_bytes,
      +[](void* data) -> DWORD {
        (*static_cast<std::function<void()>*>(data))();
        return 0;
      },
      &fn, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    return std::unexpected("cannot start a thread: " +
                           os::os_error_text(static_cast<int>(GetLastError())));
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

double ms_since_start() {
  FILETIME created, exited, kernel, user, now;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
  GetSystemTimePreciseAsFileTime(&now);
  return milliseconds(now) - milliseconds(created);
}

}  // namespace korvenal::shell
