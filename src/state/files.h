// File helpers of the shared state; the atomic replacement is the platform file's.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvenal {

// The path's file-system metadata can be read (a symbolic link counts by its target).
bool path_exists(const std::filesystem::path& path);

// Writes a temporary file beside path, flushes it to disk and renames it over path. On Linux the
// file is owner-only (0600) afterwards, whatever the file it replaced was.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         std::string_view content);

}  // namespace korvenal
