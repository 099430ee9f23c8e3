// The gate every page call passes, deny by default and in a fixed order: is it our page (origin
// and window), is a shell operation granted to it (and, for opening a URL, does the URL match),
// and only then is it dispatched. The program's own commands need nothing more than our page.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/config.h"

namespace korvenal::shell {

// The origin of the embedded page, as the web view reports it.
inline constexpr std::string_view kAppScheme = "korvenal-app";
inline constexpr std::string_view kAppOrigin = "korvenal-app://localhost";

// Shell operations are named "plugin:<module>|<operation>"; anything else is a program command.
inline constexpr std::string_view kOperationPrefix = "plugin:";

enum class Route { command, operation };

struct Call {
  std::string_view origin;
  std::string_view window;
  std::string_view name;
  const nlohmann::json& args;
};

std::expected<Route, std::string> check_call(const PermissionConfig& permissions, const Call& call);

// Whether a URL matches one of the patterns ("https://*": a prefix, then anything).
bool url_allowed(const std::vector<std::string>& patterns, std::string_view url);

// The origin ("scheme://host[:port]") of a URL; empty for one without an authority.
std::string origin_of(std::string_view url);

}  // namespace korvenal::shell
