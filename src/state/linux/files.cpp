/*
 * Replaces a file by writing a uniquely named temporary in the same folder, syncing it and
 * renaming it over the target. A rename within one file system is atomic, so readers find the old
 * content or the new. After a failed write, sync or rename the temporary is unlinked.
 */
#include "state/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "os/error.h"

namespace korvenal {
namespace {

// A name no other writer of this process or another one uses at the same moment.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  auto name = path.filename().string() + "." + std::to_string(::getpid()) + "." +
              std::to_string(counter.fetch_add(1)) + ".tmp";
  return path.parent_path() / name;
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take fewer bytes than asked; the loop goes on with the rest.
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         std::string_view content) {
  const auto temporary = temporary_beside(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os::os_error_text(errno));
  const bool written = write_all(fd, content) && ::fsync(fd) == 0;
  // Kept because close may overwrite errno; a failed rename sets errno afresh and is read from
  // there.
  const int error = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int failure = written ? errno : error;
    ::unlink(temporary.c_str());
    return std::unexpected(os::os_error_text(failure));
  }
  return {};
}

}  // namespace korvenal
