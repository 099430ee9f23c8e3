/*
 * Decides whether one page call may proceed and whether it counts as a shell operation or a
 * program command. check_call tests the caller first, then hands prefixed names to
 * check_operation, which consults the granted list and, for opening a URL, the patterns. No state
 * is kept between calls, and a refusal comes back as error text.
 */
#include "shell/permissions.h"

#include <algorithm>

namespace korvenal::shell {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

// One "*" matches any run of characters; everything else matches itself exactly.
bool glob_match(std::string_view pattern, std::string_view text) {
  auto star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  auto head = pattern.substr(0, star);
  auto tail = pattern.substr(star + 1);
  if (!text.starts_with(head)) return false;
  text.remove_prefix(head.size());
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (glob_match(tail, text.substr(i))) return true;
  }
  return false;
}

std::expected<Route, std::string> check_operation(const PermissionConfig& permissions,
                                                  const Call& call) {
  // Relies on check_call having seen the prefix: "plugin:opener|open_url" becomes
  // "opener|open_url".
  auto operation = call.name.substr(kOperationPrefix.size());
  if (!contains(permissions.operations, operation)) {
    return std::unexpected(std::string(operation) + " not allowed");
  }
  if (operation == "opener|open_url") {
    auto url = call.args.find("url");
    // Arguments that are not a JSON object also give end(); the string test must precede get_ref,
    // which throws on another type.
    if (url == call.args.end() || !url->is_string()) {
      return std::unexpected("invalid args `url` for opener|open_url: expected a string");
    }
    if (!url_allowed(permissions.url_patterns, url->get_ref<const std::string&>())) {
      return std::unexpected("opener|open_url not allowed for this URL");
    }
  }
  return Route::operation;
}

}  // namespace

std::string origin_of(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  auto end = url.find_first_of("/?#", sep + 3);
  return std::string(url.substr(0, end));
}

bool url_allowed(const std::vector<std::string>& patterns, std::string_view url) {
  return std::ranges::any_of(patterns, [&](const std::string& p) { return glob_match(p, url); });
}

std::expected<Route, std::string> check_call(const PermissionConfig& permissions,
                                             const Call& call) {
  if (call.origin != kAppOrigin) {
    return std::unexpected("calls from " + std::string(call.origin) + " are not allowed");
  }
  if (!contains(permissions.windows, call.window)) {
    return std::unexpected("the window " + std::string(call.window) + " may not call anything");
  }
  if (call.name.starts_with(kOperationPrefix)) return check_operation(permissions, call);
  return Route::command;
}

}  // namespace korvenal::shell
