#include <stdlib.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "test_env.h"
#include "test_env_platform.h"

namespace korvenal::testing {
namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  std::wstring out(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), static_cast<int>(out.size()));
  return out;
}

}  // namespace

// In both copies of the environment: the C runtime's, which getenv reads, and the process's,
// which GetEnvironmentVariableW and child processes see. The runtime takes an empty value for
// a removal, so the process's copy loses such a variable too and both stay alike.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wide_name = wide(name);
  const bool removal = !value || value->empty();
  const std::wstring wide_value = removal ? std::wstring() : wide(*value);
  if (_wputenv_s(wide_name.c_str(), wide_value.c_str()) != 0) {
    throw std::runtime_error("cannot set " + name);
  }
  const BOOL done =
      SetEnvironmentVariableW(wide_name.c_str(), removal ? nullptr : wide_value.c_str());
  // The runtime may have removed it already, so only a failed setting counts.
  if (!done && !removal) throw std::runtime_error("cannot set " + name);
}

bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace korvenal::testing
