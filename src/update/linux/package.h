// Installing an update package on Linux: a zip of the program's folder, unpacked beside the
// installed folder and swapped in by rename, so a failed or interrupted install leaves the old
// program whole.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvenal::update {

// Why an entry name cannot be unpacked (absolute, "..", ".", empty parts, "\" or ":"), or
// nothing when it is a plain relative name.
std::expected<void, std::string> check_entry_name(std::string_view name);

// What a package may unpack to in all: a few times the largest download.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{4} << 30;

// Why a package whose entries declare `declared` bytes in all cannot be unpacked where
// `available` bytes are free (more than `kMaxUnpackedBytes`, or more than is free).
std::expected<void, std::string> check_unpacked_size(std::uint64_t declared,
                                                     std::uint64_t available);

// Unpacks the zip into `folder` (which must exist and be empty). Refuses, before writing
// anything, bad names, symbolic links and other special files, duplicate names and declared
// sizes past `check_unpacked_size`; then an entry whose data is longer or shorter than it
// declares or fails its CRC. Files get the archive's permission bits (0644 without them) less
// group and other write.
std::expected<void, std::string> unpack_zip(std::string_view zip,
                                            const std::filesystem::path& folder);

// Unpacks the package into "<program_dir>.update" (replacing a leftover one), swaps it with
// `program_dir` and removes the old program. Refused before anything is written: a package
// without `program_file` at its top, a program folder holding an entry that is not among the
// package's top-level names (so a shared folder is never replaced) and a package that does not
// fit beside it; refused before the swap: a program file that cannot be run, which is installed
// executable whatever the archive says.
std::expected<void, std::string> install_package(std::string_view zip,
                                                 const std::filesystem::path& program_dir,
                                                 std::string_view program_file);

// Swaps two folders' places, atomically where the file system can.
std::expected<void, std::string> exchange_folders(const std::filesystem::path& a,
                                                  const std::filesystem::path& b);

}  // namespace korvenal::update
