// Where the proxy core's program and data files are looked for at start-up.
#pragma once

#include <filesystem>

#include "state/app_state.h"

namespace korvenal {

struct CoreSearchFolders {
  std::filesystem::path program;      // folder of the running executable
  std::filesystem::path resources;    // the shell's resource folder
  std::filesystem::path development;  // the development tree's core folder
};

// The program beside the executable first; the data files in the resource "core" folder
// first. log_dir is the data folder.
CorePaths find_core_paths(const CoreSearchFolders& folders, const std::filesystem::path& data_dir);

}  // namespace korvenal
