// How many stand-in cores this process has running, for tests that must leave none behind.
#pragma once

#include <tlhelp32.h>
#include <windows.h>

#include <cwchar>

namespace korvenal::testing {

// Live children of this process named like the core, from a process snapshot (an ended
// process leaves the snapshot even while a handle to it stays open).
inline int running_cores() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == GetCurrentProcessId() &&
        _wcsicmp(entry.szExeFile, L"xray.exe") == 0) {
      ++count;
    }
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace korvenal::testing
