// Whole-file reads for the program's own small files (profile, intents, logs).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvenal {

// The file's bytes, or none when it cannot be opened or read (a folder, a disk error).
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace korvenal
