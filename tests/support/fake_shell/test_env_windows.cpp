#include <stdlib.h>
#include <windows.h>

#include <stdexcept>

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
// which GetEnvironmentVariableW and child processes see. The runtime removes a variable that
// is given an empty value, so an empty text cannot be set the same way in both.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value && value->empty()) throw std::invalid_argument("an empty variable cannot be set here");
  const std::wstring wide_name = wide(name);
  const std::wstring wide_value = value ? wide(*value) : std::wstring();
  if (_wputenv_s(wide_name.c_str(), wide_value.c_str()) != 0 ||
      !SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr)) {
    throw std::runtime_error("cannot set " + name);
  }
}

}  // namespace korvenal::testing
