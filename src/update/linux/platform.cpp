#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "update/install.h"
#include "update/linux/package.h"

namespace korvenal::update {
namespace {

std::string rename_error(const std::filesystem::path& from, const std::filesystem::path& to) {
  return "cannot rename " + from.string() + " to " + to.string() + ": " + std::strerror(errno);
}

// Where the file system has no atomic exchange: two renames, the first undone when the
// second fails, so the old program is back in its place. The old folder is removed here, as
// the caller would remove it from b after a real exchange.
std::expected<void, std::string> exchange_by_two_renames(const std::filesystem::path& a,
                                                         const std::filesystem::path& b) {
  auto aside = a;
  aside += ".old";
  std::error_code ignored;
  std::filesystem::remove_all(aside, ignored);
  if (::rename(a.c_str(), aside.c_str()) != 0) return std::unexpected(rename_error(a, aside));
  if (::rename(b.c_str(), a.c_str()) != 0) {
    auto error = rename_error(b, a);
    (void)::rename(aside.c_str(), a.c_str());
    return std::unexpected(error);
  }
  // The swap is done; the old program's files are only in the way now.
  std::filesystem::remove_all(aside, ignored);
  return {};
}

}  // namespace

std::string_view update_platform() {
  return "linux-x86_64";
}

std::expected<void, std::string> install_verified_package(std::string_view package,
                                                          const std::filesystem::path& program,
                                                          std::string_view /*version*/) {
  return install_package(package, program.parent_path(), program.filename().string());
}

std::expected<void, std::string> exchange_folders(const std::filesystem::path& a,
                                                  const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno == EINVAL || errno == ENOSYS) return exchange_by_two_renames(a, b);
  return std::unexpected("cannot swap " + a.string() + " and " + b.string() + ": " +
                         std::strerror(errno));
}

}  // namespace korvenal::update
