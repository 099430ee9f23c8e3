// A real child process standing in for the proxy core's, so stopping it really ends one.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "os/process.h"

namespace korvenal::testing {

// Our own sleeper program: it writes nothing and waits a minute, whatever its arguments.
inline std::filesystem::path sleeper_program() {
  return KORVENAL_TEST_SLEEPER;
}

// The sleeper, started detached: it gets no console, so no console host outlives it.
inline os::Process spawn_sleeper() {
  const std::wstring program = sleeper_program().wstring();
  std::wstring command = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                      nullptr, nullptr, &startup, &started)) {
    return {};
  }
  CloseHandle(started.hThread);
  return os::Process(reinterpret_cast<os::NativeHandle>(started.hProcess), os::kNoHandle);
}

// The process has ended.
inline bool process_gone(int pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

}  // namespace korvenal::testing
