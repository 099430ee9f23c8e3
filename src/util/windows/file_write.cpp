#include <windows.h>

#include <algorithm>

#include "util/file.h"

namespace korvenal {

namespace {

// A byte far beyond any real end: holding it orders appenders without keeping readers out.
constexpr DWORD kAppendLockOffsetHigh = 0x7fffffff;

std::error_code last_error() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD count = 0;
    if (!WriteFile(file, bytes.data(), chunk, &count, nullptr) || count == 0) return false;
    bytes.remove_prefix(count);
  }
  return true;
}

}  // namespace

// A handle with append access alone writes at the end of the file (the C runtime's append mode
// seeks first and then writes, which loses lines when two callers meet). Not every file system
// makes finding the end and writing one step, so appenders also take turns by a byte-range lock,
// which the system drops with the handle. Others may read, write and delete the file meanwhile.
bool append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED turn{};
  turn.OffsetHigh = kAppendLockOffsetHigh;
  const bool written =
      LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != FALSE && write_all(file, bytes);
  return CloseHandle(file) != FALSE && written;
}

// The user's own folders are not readable by others here; the folder only has to exist.
std::error_code make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return error;
  if (!std::filesystem::is_directory(folder, error) && !error) {
    return std::make_error_code(std::errc::not_a_directory);
  }
  return error;
}

std::error_code write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  const bool written = write_all(file, bytes) && FlushFileBuffers(file) != FALSE;
  const std::error_code error = written ? std::error_code() : last_error();
  if (CloseHandle(file) == FALSE && !error) return last_error();
  return error;
}

}  // namespace korvenal
