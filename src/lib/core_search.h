// Where the proxy core's program and data files are looked for at start-up.
#pragma once

#include <filesystem>
#include <optional>

#include "shell/app.h"
#include "state/app_state.h"

namespace korvenal {

struct CoreSearchFolders {
  std::filesystem::path program;      // folder of the running executable
  std::filesystem::path resources;    // the shell's resource folder
  std::filesystem::path development;  // the development tree's core folder
};

// The folders a start searches: the running executable's (empty when its path is unknown), the
// shell's resource folder (the executable's when the shell has none) and the development
// tree's core folder fixed at build time.
CoreSearchFolders core_search_folders(shell::App& app);

// Replaces what core_search_folders gives, so that a test finds, and writes, no core but in its
// own folders; none goes back to the real ones.
void use_core_search_folders(std::optional<CoreSearchFolders> folders);

// The program beside the executable first; the data files in the resource "core" folder
// first. log_dir is the data folder.
CorePaths find_core_paths(const CoreSearchFolders& folders, const std::filesystem::path& data_dir);

}  // namespace korvenal
