// Where Wine answers differently from Windows, the tests say so through this one check.
#pragma once

#include <windows.h>

namespace korvenal::os {

inline bool under_wine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace korvenal::os
