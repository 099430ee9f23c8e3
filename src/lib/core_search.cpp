/*
 * Picks the executable and the data folder independently, each by its own search order, so the two
 * may come from different places.
 */
#include "lib/core_search.h"

#include <initializer_list>

#include "state/files.h"

namespace korvenal {

CorePaths find_core_paths(const CoreSearchFolders& folders, const std::filesystem::path& data_dir) {
  CorePaths paths;
  // Kept when no folder holds the executable, so the path may name a file that does not exist.
  paths.core_exe = folders.program / kCoreExecutableName;
  for (const auto& folder : {folders.program, folders.resources / "core", folders.development}) {
    if (path_exists(folder / kCoreExecutableName)) {
      paths.core_exe = folder / kCoreExecutableName;
      break;
    }
  }
  paths.asset_dir = folders.resources / "core";
  for (const auto& folder : {folders.resources / "core", folders.development, folders.program}) {
    if (path_exists(folder / "geoip.dat")) {
      paths.asset_dir = folder;
      break;
    }
  }
  paths.log_dir = data_dir;
  return paths;
}

}  // namespace korvenal
