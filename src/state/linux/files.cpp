#include "state/files.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "os/error.h"
#include "util/file.h"

namespace korvenal {
namespace {

// A name no other writer of this process or another one uses at the same moment.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  auto name = path.filename().string() + "." + std::to_string(::getpid()) + "." +
              std::to_string(counter.fetch_add(1)) + ".tmp";
  return path.parent_path() / name;
}

}  // namespace

// The temporary file is made owner-only, so the file it becomes is too, whatever mode the file
// it replaces had: the records in the data folder are the user's alone.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         std::string_view content) {
  const auto temporary = temporary_beside(path);
  if (const auto error = write_private_file(temporary, content)) {
    ::unlink(temporary.c_str());
    return std::unexpected(os::os_error_text(error.value()));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int failure = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(os::os_error_text(failure));
  }
  return {};
}

}  // namespace korvenal
