/*
 * Reads the running programs from /proc: process_ids collects the numeric entries and
 * running_image_paths resolves the exe link of each. Errors are not reported; what cannot be read
 * is left out.
 */
#include "apps/process_list.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace korvenal {
namespace {

namespace fs = std::filesystem;

// The kernel appends this to the exe link's target once the file has been unlinked.
constexpr std::string_view kDeletedMark = " (deleted)";

bool is_process_id(const std::string& name) {
  return !name.empty() &&
         std::ranges::all_of(name, [](unsigned char c) { return std::isdigit(c); });
}

std::vector<unsigned long> process_ids() {
  std::vector<unsigned long> ids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    if (is_process_id(name)) ids.push_back(std::stoul(name));
  }
  // Sorted as numbers, so 9 comes before 10. filter_apps keeps the first path for a name, so this
  // order decides which copy is listed.
  std::ranges::sort(ids);
  return ids;
}

}  // namespace

std::vector<std::string> running_image_paths() {
  std::vector<std::string> paths;
  for (const auto id : process_ids()) {
    std::error_code error;
    auto path = fs::read_symlink("/proc/" + std::to_string(id) + "/exe", error).string();
    // Expected for kernel threads, for processes we may not inspect and for those that ended since
    // the listing.
    if (error || path.empty() || path.ends_with(kDeletedMark)) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

std::optional<std::string> system_folder_variable() {
  const char* value = std::getenv("WINDIR");
  if (value == nullptr) return std::nullopt;
  return value;
}

std::optional<std::string> own_executable_path() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path.string();
}

std::vector<std::string> platform_system_prefixes() {
  return {"/usr/sbin/", "/sbin/", "/usr/libexec/", "/usr/lib/systemd/", "/lib/systemd/"};
}

}  // namespace korvenal
