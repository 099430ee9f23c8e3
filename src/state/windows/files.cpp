// Windows: the temporary file is written through, then moved over the target in one step, so a
// reader sees the old content or the new, never a part.
#include "state/files.h"

#include <windows.h>

#include <atomic>

#include "os/error.h"
#include "os/windows/win32.h"

namespace korvenal {
namespace {

// A name no other writer of this process or another one uses at the same moment.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  auto name = path.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
              std::to_wstring(counter.fetch_add(1)) + L".tmp";
  return path.parent_path() / name;
}

bool write_all(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
    if (!WriteFile(file, content.data(), chunk, &written, nullptr)) return false;
    content.remove_prefix(written);
  }
  return true;
}

std::string last_error_text() {
  return os::os_error_text(static_cast<int>(GetLastError()));
}

}  // namespace

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         std::string_view content) {
  const auto temporary = temporary_beside(path);
  os::OwnedHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(last_error_text());
  const bool written = write_all(file.get(), content) && FlushFileBuffers(file.get());
  std::string failure = written ? std::string() : last_error_text();
  file = os::OwnedHandle();
  if (written && !MoveFileExW(temporary.c_str(), path.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    failure = last_error_text();
  }
  if (failure.empty()) return {};
  DeleteFileW(temporary.c_str());
  return std::unexpected(failure);
}

}  // namespace korvenal
