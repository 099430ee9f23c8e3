#include "lib/core_search.h"

#include <initializer_list>
#include <mutex>

#include "build_config.h"
#include "launcher/system.h"
#include "state/files.h"

namespace korvenal {
namespace {

struct SearchOverride {
  std::mutex mutex;
  std::optional<CoreSearchFolders> folders;
};

SearchOverride& search_override() {
  static SearchOverride instance;
  return instance;
}

}  // namespace

CoreSearchFolders core_search_folders(shell::App& app) {
  {
    auto& replaced = search_override();
    std::lock_guard lock(replaced.mutex);
    if (replaced.folders) return *replaced.folders;
  }
  std::filesystem::path program;
  if (auto exe = current_exe_path()) program = exe->parent_path();
  auto resources = app.resource_dir();
  return {program, resources ? *resources : program, build::kDevelopmentCoreDir};
}

void use_core_search_folders(std::optional<CoreSearchFolders> folders) {
  auto& replaced = search_override();
  std::lock_guard lock(replaced.mutex);
  replaced.folders = std::move(folders);
}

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
