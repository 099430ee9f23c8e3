// Windows has no atomic exchange of two folders: two renames, the first undone when the second
// fails, so the old program is back in its place.
#include <windows.h>

#include "os/error.h"
#include "os/windows/win32.h"
#include "update/package.h"

namespace korvenal::update {
namespace {

std::string rename_error(const std::filesystem::path& from, const std::filesystem::path& to) {
  return "cannot rename " + os::utf8_from_wide(from.wstring()) + " to " +
         os::utf8_from_wide(to.wstring()) + ": " +
         os::os_error_text(static_cast<int>(GetLastError()));
}

bool move(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

}  // namespace

std::string_view update_platform() {
  return "windows-x86_64";
}

// The old folder is removed here, as the caller would remove it from b after a real exchange.
std::expected<void, std::string> exchange_folders(const std::filesystem::path& a,
                                                  const std::filesystem::path& b) {
  auto aside = a;
  aside += ".old";
  std::error_code ignored;
  std::filesystem::remove_all(aside, ignored);
  if (!move(a, aside)) return std::unexpected(rename_error(a, aside));
  if (!move(b, a)) {
    auto error = rename_error(b, a);
    (void)move(aside, a);
    return std::unexpected(error);
  }
  // The swap is done; the old program's files are only in the way now. A file still in use
  // (the running program's own image) keeps the folder until a later update clears it.
  std::filesystem::remove_all(aside, ignored);
  return {};
}

}  // namespace korvenal::update
