/*
 * Builds the list of running programs a user can pick from. running_apps gathers the image paths
 * and the excluded prefixes afresh on each call, filter_apps reduces them to one entry per name,
 * and apps_json renders the result. Prefixes and paths are both lower-cased before they are
 * compared, so a change to one side must be made to the other.
 */
#include "apps/apps.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "apps/process_list.h"
#include "util/path_text.h"
#include "util/text.h"

namespace korvenal {
namespace {

// The length of valid UTF-8 text in UTF-16 units: one per code point, two above U+FFFF.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (const unsigned char byte : text) {
    // Continuation bytes (10xxxxxx) add nothing and a lead byte from 0xF0 adds a second unit: C3
    // A9 counts 1, F0 9F 98 80 counts 2.
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

// An empty prefix would match every path, so excluded_prefixes keeps empty strings out for WINDIR
// and for the own folder.
bool starts_with_any(std::string_view text, const std::vector<std::string>& prefixes) {
  return std::ranges::any_of(prefixes, [&](const std::string& p) { return text.starts_with(p); });
}

}  // namespace

std::vector<std::string> excluded_prefixes(const std::optional<std::string>& windir,
                                           const std::optional<std::string>& own_executable) {
  std::vector<std::string> prefixes;
  if (windir && !windir->empty() && is_valid_utf8(*windir)) {
    prefixes.push_back(unicode_lower(*windir));
  } else {
    for (const auto& folder : platform_system_prefixes()) prefixes.push_back(unicode_lower(folder));
  }
  if (own_executable) {
    const auto folder = path_text(text_path(*own_executable).parent_path());
    if (!folder.empty()) prefixes.push_back(unicode_lower(utf8_lossy(folder)));
  }
  return prefixes;
}

std::vector<App> filter_apps(const std::vector<std::string>& image_paths,
                             const std::vector<std::string>& excluded_prefixes) {
  std::vector<App> apps;
  std::set<std::string> names;
  for (const auto& image : image_paths) {
    // Made valid UTF-8 first, as utf16_units relies on it.
    auto path = utf8_lossy(image);
    if (utf16_units(path) > kMaxImagePathUnits) continue;
    if (starts_with_any(unicode_lower(path), excluded_prefixes)) continue;
    auto name = unicode_lower(path_text(text_path(path).filename()));
    // The name is claimed after the length and prefix tests, so a skipped copy does not hide a
    // later one elsewhere.
    if (name.empty() || !names.insert(name).second) continue;
    apps.push_back({std::move(name), std::move(path)});
  }
  std::ranges::sort(apps, {}, &App::name);
  return apps;
}

std::vector<App> running_apps() {
  return filter_apps(running_image_paths(),
                     excluded_prefixes(system_folder_variable(), own_executable_path()));
}

nlohmann::ordered_json apps_json(const std::vector<App>& apps) {
  // Starting from an array makes an empty list come out as [] and not null.
  auto answer = nlohmann::ordered_json::array();
  for (const auto& app : apps) answer.push_back({{"name", app.name}, {"path", app.path}});
  return answer;
}

}  // namespace korvenal
