// What the Windows tests add to the test kit (test_env.h). A test program serves as its own
// child: started again with a child variable set, its hook (run at static initialisation,
// before any test) does the one job and ends.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "os/windows/win32.h"
#include "test_env.h"

namespace korvenal::testing::windows {

inline std::filesystem::path own_program() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// The environment variable as this process's runtime and the system both see it.
inline std::optional<std::string> environment(const char* name) {
  const wchar_t* value = _wgetenv(os::wide_from_utf8(name).c_str());
  if (value == nullptr) return std::nullopt;
  return os::utf8_from_wide(value);
}

// This process's arguments after the program, as its runtime splits its command line.
inline std::vector<std::string> own_arguments() {
  int count = 0;
  wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(os::utf8_from_wide(split[i]));
  LocalFree(split);
  return args;
}

// A child's job of writing its arguments, as a JSON array, into the file; written beside it
// and renamed, so the file appears whole.
inline void write_own_arguments(const std::filesystem::path& file) {
  auto part = file;
  part += ".part";
  write_file(part, nlohmann::json(own_arguments()).dump());
  std::filesystem::rename(part, file);
}

// A started child that is ended, if it still runs, at the end of its scope.
class Child {
 public:
  // Starts the program with the command line as given.
  Child(const std::filesystem::path& program, const std::wstring& arguments) {
    std::wstring line = os::command_line(program.wstring(), {}) + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &started)) {
      process_ = os::OwnedHandle(started.hProcess);
      CloseHandle(started.hThread);
      id_ = started.dwProcessId;
    }
  }
  ~Child() {
    if (process_.valid() && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.get(), 1);
      WaitForSingleObject(process_.get(), INFINITE);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return process_.valid(); }
  DWORD id() const { return id_; }
  // The exit code once it has ended; none when it could not be had.
  std::optional<DWORD> wait() {
    DWORD code = 0;
    if (!process_.valid() || WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_.get(), &code)) {
      return std::nullopt;
    }
    return code;
  }

 private:
  os::OwnedHandle process_;
  DWORD id_ = 0;
};

// Waits for a file that another process makes whole in one step (write_own_arguments). The
// bound only turns a child that never comes into a failure instead of a hang.
inline std::optional<std::string> text_once_written(const std::filesystem::path& path) {
  for (int look = 0; look < 600; ++look) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) return read_file(path);
    Sleep(100);
  }
  return std::nullopt;
}

}  // namespace korvenal::testing::windows
