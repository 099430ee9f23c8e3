// Reads of the program's own files: whole small files (profile, intents), the end of logs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace korvenal {

// The file's bytes, or none when it cannot be opened or read (a folder, a disk error).
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// The last count lines joined by LF, read backwards from the end so a long log costs only its
// tail. Lines end at each LF, a CR just before an LF is dropped, and a final LF does not start
// an empty line. None when the file cannot be opened or read.
std::optional<std::string> read_last_lines(const std::filesystem::path& path, std::size_t count);

}  // namespace korvenal
