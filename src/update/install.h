// The platform's part of an update (update/linux/, update/windows/): its name in the manifest
// and what installing a verified package means there.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvenal::update {

// The manifest's name for this platform ("linux-x86_64", "windows-x86_64").
std::string_view update_platform();

// Installs a package whose signature has verified, for the program at `program` and the
// offered `version`.
// Linux: the package is a zip of the program's folder, unpacked beside it and swapped in; the
// caller restarts the program afterwards.
// Windows: the package is the installer; it is started in passive mode and the process ends
// with exit code 0, so this returns only with an error, the program still running.
std::expected<void, std::string> install_verified_package(std::string_view package,
                                                          const std::filesystem::path& program,
                                                          std::string_view version);

}  // namespace korvenal::update
