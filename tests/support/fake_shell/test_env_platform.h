// What the test helpers need from the platform, one file each (test_env_posix.cpp,
// test_env_windows.cpp).
#pragma once

#include <optional>
#include <string>

namespace korvenal::testing {

// Sets the process environment variable, or removes it for nullopt.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

}  // namespace korvenal::testing
