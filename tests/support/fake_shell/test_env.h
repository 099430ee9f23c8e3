// Hermetic test helpers: a temporary folder removed at the end of its scope, environment
// variables restored at the end of theirs, and small file helpers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvenal::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) a variable; the old value comes back on destruction.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// An executable shell script at path.
void write_script(const std::filesystem::path& path, const std::string& body);

// The lines of a text file, without their line feeds.
std::vector<std::string> read_lines(const std::filesystem::path& path);

}  // namespace korvenal::testing
