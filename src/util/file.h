// The program's own files: whole small files (profile, intents), the end of logs, and lines
// appended to a log.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvenal {

// The file's bytes, or none when it cannot be opened or read (a folder, a disk error).
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// The last count lines joined by LF, read backwards from the end so a long log costs only its
// tail. Lines end at each LF, a CR just before an LF is dropped, and a final LF does not start
// an empty line. None when the file cannot be opened or read.
std::optional<std::string> read_last_lines(const std::filesystem::path& path, std::size_t count);

// Appends the bytes at the end of the file on a handle of its own, creating the file. The
// system places each write at the end, so concurrent appends never overwrite each other
// (util/linux/, util/windows/). False when the file cannot be opened or written.
bool append_to_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace korvenal
