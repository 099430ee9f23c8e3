/*
 * Turns the packaged JSON into a Config. The file is found among the embedded resources, unpacked
 * and parsed, and then the build's own endpoint and key replace what the file gave. The readers
 * below throw on bad input; parse_config turns that into an error text, so its callers see only an
 * expected.
 */
#include "shell/config.h"

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "shell/asset_table.h"

namespace korvenal::shell {
namespace {

using nlohmann::json;

// Only the label is required: at() throws when a key is missing, value() falls back to the
// default. A value of the wrong type throws in both cases.
WindowConfig window_from(const json& j) {
  return {
      .label = j.at("label"),
      .url = j.value("url", "index.html"),
      .title = j.value("title", ""),
      .width = j.value("width", 800),
      .height = j.value("height", 600),
      .min_width = j.value("minWidth", 0),
      .min_height = j.value("minHeight", 0),
      .center = j.value("center", false),
      .maximizable = j.value("maximizable", true),
      .decorations = j.value("decorations", true),
      .visible = j.value("visible", true),
  };
}

Config config_from(const json& j) {
  Config config;
  config.product_name = j.at("productName");
  config.version = j.at("version");
  config.identifier = j.at("identifier");
  config.description = j.value("description", "");
  config.package_name = j.value("packageName", "");
  for (const auto& w : j.at("app").at("windows")) config.windows.push_back(window_from(w));
  const auto& perms = j.at("permissions");
  // Filled by position, so the order must stay that of PermissionConfig: windows, operations,
  // url_patterns.
  config.permissions = {perms.at("windows"), perms.at("allow"),
                        perms.value("openUrl", json::array())};
  // value() returns a temporary; binding it to a reference keeps it alive to the end of the
  // function, which the iterators below depend on.
  const auto& plugins = j.value("plugins", json::object());
  if (auto link = plugins.find("deep-link"); link != plugins.end()) {
    config.deep_link_schemes = link->at("desktop").value("schemes", std::vector<std::string>{});
  }
  if (auto up = plugins.find("updater"); up != plugins.end()) {
    config.update_endpoints = up->value("endpoints", std::vector<std::string>{});
    config.updater_public_key = up->value("pubkey", "");
    // The pointer reaches the nested installMode key; if either level is absent, the result is
    // empty.
    config.update_install_mode = up->value("/windows/installMode"_json_pointer, "");
    config.allow_downgrades = up->value("allowDowngrades", false);
  }
  return config;
}

}  // namespace

std::expected<Config, std::string> parse_config(std::string_view text) {
  try {
    // Syntax errors, missing keys and wrong types all derive from json::exception, so the one
    // catch covers them.
    return config_from(json::parse(text));
  } catch (const json::exception& e) {
    return std::unexpected(std::string("invalid application configuration: ") + e.what());
  }
}

std::expected<Config, std::string> packaged_config() {
  const AssetEntry* entry = find_asset(resource_assets(), "/korvenal.json");
  if (!entry) return std::unexpected("the application configuration is missing");
  auto text = unpack(*entry);
  if (!text) return std::unexpected(text.error());
  auto config = parse_config(*text);
  if (!config) return config;
  // Endpoint and key are settings of the build, not of the packaged file.
  config->update_endpoints = {build::kUpdateEndpoint};
  config->updater_public_key = build::kUpdaterPublicKey;
  return config;
}

}  // namespace korvenal::shell
