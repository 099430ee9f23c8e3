// The program's own files: whole small files (profile, intents), the end of logs, lines
// appended to a log, and the owner-only folder and files of the data folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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
// A file it creates is owner-only (0600 on Linux); an existing one keeps its mode.
bool append_to_file(const std::filesystem::path& path, std::string_view bytes);

// What the data folder holds is the user's alone (it holds the subscription key). On Windows
// the per-user folders already are, and these only create and write.
//
// Creates the folder and its missing parents owner-only (0700), and takes the group's and
// others' rights off the folder itself when it was there; parents that were there keep their
// mode. A file in the folder's place is not_a_directory.
std::error_code make_private_folder(const std::filesystem::path& folder);

// Creates the file owner-only (0600) or empties an existing one, writes the bytes and flushes
// them to the disk.
std::error_code write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace korvenal
