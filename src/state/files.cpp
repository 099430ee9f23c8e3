/*
 * Asks for a path's status without throwing; a failed query counts as absent.
 */
#include "state/files.h"

#include <system_error>

namespace korvenal {

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

}  // namespace korvenal
