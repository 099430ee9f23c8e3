// The packaged application configuration: identity, the window, the page's permissions and the
// plug-in settings, built into the program and read once at start.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvenal::shell {

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the embedded front end
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool maximizable = true;
  bool decorations = true;
  bool visible = true;
};

// What the embedded page may call besides the program's own commands.
struct PermissionConfig {
  std::vector<std::string> windows;
  std::vector<std::string> operations;    // "window|minimize", …
  std::vector<std::string> url_patterns;  // for "opener|open_url": "https://*", …
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string package_name;
  std::vector<WindowConfig> windows;
  PermissionConfig permissions;
  std::vector<std::string> deep_link_schemes;
  std::vector<std::string> update_endpoints;
  std::string updater_public_key;
  std::string update_install_mode;
  bool allow_downgrades = false;
};

std::expected<Config, std::string> parse_config(std::string_view json);

// The configuration built into this program, with the build's update endpoint and key.
std::expected<Config, std::string> packaged_config();

}  // namespace korvenal::shell
