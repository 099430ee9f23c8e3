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

// Through the C runtime, which keeps its own copy for getenv and passes the change on to the
// process environment that GetEnvironmentVariableW and child processes see. An empty value
// removes the variable there, so an empty text cannot be set: tests never need one.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value && value->empty()) throw std::invalid_argument("an empty variable cannot be set here");
  if (_wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"") != 0) {
    throw std::runtime_error("cannot set " + name);
  }
}

}  // namespace korvenal::testing
