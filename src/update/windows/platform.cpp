// Windows updates come as the product's installer, which replaces the program once this
// process has ended.
#include <windows.h>

#include "update/install.h"
#include "update/windows/installer.h"

namespace korvenal::update {

std::string_view update_platform() {
  return "windows-x86_64";
}

// The installer knows where the program is installed.
std::expected<void, std::string> install_verified_package(std::string_view package,
                                                          const std::filesystem::path& /*program*/,
                                                          std::string_view version) {
  auto started = windows::launch_installer(package, version);
  if (!started) return std::unexpected(started.error());
  ExitProcess(0);
}

}  // namespace korvenal::update
