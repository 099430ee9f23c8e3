// Installing an update package on Linux: a zip of the program's folder, unpacked beside the
// installed folder and swapped in by rename, so a failed or interrupted install leaves the old
// program whole.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvenal::update {

// Why an entry name cannot be unpacked (absolute, "..", ".", empty parts, "\" or ":"), or
// nothing when it is a plain relative name.
std::expected<void, std::string> check_entry_name(std::string_view name);

// Unpacks the zip into `folder` (which must exist and be empty). Refuses bad names,
// symbolic links and other special files, duplicate names and entries that fail their CRC.
std::expected<void, std::string> unpack_zip(std::string_view zip,
                                            const std::filesystem::path& folder);

// Unpacks the package into "<program_dir>.update" (replacing a leftover one), checks that it
// holds `program_file` at its top, swaps it with `program_dir` and removes the old program.
std::expected<void, std::string> install_package(std::string_view zip,
                                                 const std::filesystem::path& program_dir,
                                                 std::string_view program_file);

// Swaps two folders' places, atomically where the file system can.
std::expected<void, std::string> exchange_folders(const std::filesystem::path& a,
                                                  const std::filesystem::path& b);

}  // namespace korvenal::update
