#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/file.h"

namespace korvenal {
namespace {

constexpr mode_t kOwnerFile = 0600;
constexpr mode_t kOwnerFolder = 0700;
constexpr mode_t kGroupAndOthers = 077;

std::error_code last_error() {
  return {errno, std::generic_category()};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// Makes one folder; false with errno when it cannot be made and is not there as a folder.
bool make_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), kOwnerFolder) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

}  // namespace

// O_APPEND moves to the end and writes in one step, so one write() is one whole piece.
bool append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kOwnerFile);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes);
  return ::close(fd) == 0 && written;
}

std::error_code make_private_folder(const std::filesystem::path& folder) {
  const auto target = folder.lexically_normal();
  std::filesystem::path partial;
  for (const auto& part : target) {
    partial /= part;
    if (part.empty() || partial == partial.root_path()) continue;
    if (!make_folder(partial)) return last_error();
  }
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return last_error();
  // A folder that is not ours to change keeps its rights; that is no failure of the caller's.
  if ((info.st_mode & kGroupAndOthers) != 0) {
    (void)::chmod(target.c_str(), info.st_mode & 07777 & ~kGroupAndOthers);
  }
  return {};
}

std::error_code write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kOwnerFile);
  if (fd < 0) return last_error();
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  const std::error_code error = written ? std::error_code() : last_error();
  if (::close(fd) != 0 && !error) return last_error();
  return error;
}

}  // namespace korvenal
