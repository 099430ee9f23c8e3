// The user's temporary folder moved, for a test's scope, to a folder of its own, so that what
// the installer steps write there can be looked at and is removed afterwards.
#pragma once

#include <filesystem>
#include <vector>

#include "os/windows/wide.h"
#include "test_env.h"

namespace korvenal::update {

class OwnTemporaryFolder {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }

  // What has been made in it, in no particular order.
  std::vector<std::filesystem::path> entries() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      found.push_back(entry.path());
    }
    return found;
  }

 private:
  testing::TempDir dir_;
  // GetTempPathW reads TMP first, then TEMP.
  testing::ScopedEnv tmp_{"TMP", os::utf8_from_wide(dir_.path().wstring())};
  testing::ScopedEnv temp_{"TEMP", os::utf8_from_wide(dir_.path().wstring())};
};

}  // namespace korvenal::update
