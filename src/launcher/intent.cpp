/*
 * Keeps the file through which one start of the program passes its switches to another. The writer
 * stores the text of launch_intent_text at launch_intent_path; the reader gets the list back
 * through read_intent_args, which drops whatever is_kept_intent_arg does not accept. Both file
 * names resolve to the same folder, so claiming an intent is a rename within one directory.
 */
#include "launcher/intent.h"

#include <system_error>

#include "build_config.h"
#include "launcher/system.h"
#include "util/file.h"
#include "util/json.h"

namespace korvenal {
namespace {

std::optional<std::filesystem::path> intent_file(const char* name) {
  auto root = user_data_root();
  if (!root) return std::nullopt;
  return *root / build::kIdentifier / name;
}

}  // namespace

bool is_deep_link_arg(std::string_view arg) {
  return arg.starts_with(kDeepLinkPrefix);
}

bool is_kept_intent_arg(std::string_view arg) {
  return arg == "--wait" || arg == "--connect" || arg == "--minimized" || is_deep_link_arg(arg);
}

std::optional<std::filesystem::path> launch_intent_path() {
  return intent_file("launch-intent.json");
}

std::optional<std::filesystem::path> taken_intent_path() {
  return intent_file("launch-intent.taken.json");
}

std::string launch_intent_text(const std::vector<std::string>& args) {
  return write_json_compact(nlohmann::json(args));
}

std::vector<std::string> read_intent_args(const std::filesystem::path& path) {
  const auto text = read_file_bytes(path);
  if (!text) return {};
  auto value = parse_json_value(*text);
  if (!value || !value->is_array()) return {};
  std::vector<std::string> kept;
  for (const auto& item : *value) {
    // One non-string element discards the whole list: ["--wait", 5] gives nothing, while
    // ["--wait", "--x"] gives "--wait".
    if (!item.is_string()) return {};
    const auto& arg = item.get_ref<const std::string&>();
    if (is_kept_intent_arg(arg)) kept.push_back(arg);
  }
  return kept;
}

void remove_taken_intent() {
  if (auto path = taken_intent_path()) {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
  }
}

}  // namespace korvenal
