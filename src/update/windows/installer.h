// Starting a Windows update installer: its kind read from its first bytes, the file written to
// a folder of our own under the user's temporary folder, and the installer started in passive
// mode. Ending the process afterwards is the caller's last step (platform.cpp).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/windows/win32.h"

namespace korvenal::update::windows {

enum class InstallerKind {
  msi,         // a Windows Installer package, run by msiexec
  executable,  // a setup program
};

// An MSI by the OLE compound-file signature, a program by "MZ"; none for anything else.
std::optional<InstallerKind> installer_kind(std::string_view bytes);

// "Korvenal-<version>-setup.msi" or ".exe"; fails for a version that is not a semantic
// version, whose text could then leave the folder.
std::expected<std::wstring, std::string> installer_file_name(std::string_view version,
                                                             InstallerKind kind);

// Writes the bytes to a new file of that name in a new folder under the user's temporary
// folder: both created exclusively, so nothing made there beforehand is ever run.
std::expected<std::filesystem::path, std::string> write_installer(std::string_view bytes,
                                                                  std::wstring_view file_name);

// What starts the installer: a program by its full path (never searched for), its parameters
// and the folder it runs in (the installer file's, not the program's that it replaces).
struct InstallerCommand {
  std::filesystem::path program;
  std::wstring parameters;
  std::filesystem::path folder;
};

// An MSI: msiexec from the system folder, "/i <file> /passive"; a program: the file itself,
// "/P /R" (passive, then the program started again). Fails only when the system folder cannot
// be found.
std::expected<InstallerCommand, std::string> installer_command(InstallerKind kind,
                                                               const std::filesystem::path& file);

// Starts the command; the started process, or the error text. An installer that asks for
// administrator rights gets the system's consent prompt.
std::expected<os::OwnedHandle, std::string> start_installer(const InstallerCommand& command);

// All of the above for a package: nothing is written for bytes of neither kind, and the folder
// is removed again when the installer does not start.
std::expected<os::OwnedHandle, std::string> launch_installer(std::string_view package,
                                                             std::string_view version);

}  // namespace korvenal::update::windows
