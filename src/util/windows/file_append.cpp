#include <windows.h>

#include <algorithm>

#include "util/file.h"

namespace korvenal {

namespace {

// A byte far beyond any real end: holding it orders appenders without keeping readers out.
constexpr DWORD kAppendLockOffsetHigh = 0x7fffffff;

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
  bool written = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != FALSE;
  while (written && !bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD count = 0;
    if (!WriteFile(file, bytes.data(), chunk, &count, nullptr) || count == 0) {
      written = false;
      break;
    }
    bytes.remove_prefix(count);
  }
  return CloseHandle(file) != FALSE && written;
}

}  // namespace korvenal
