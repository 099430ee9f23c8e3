/*
 * Pins down the configuration packed into the program: identity, main window, permissions, links
 * and updater. Every PackagedConfig test reads the same parsed copy through config(), while the
 * last tests look at build constants and at text that must not parse. A deliberate change to one
 * of these settings therefore needs the matching change here.
 */
#include "shell/config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "build_config.h"
#include "util/base64.h"

namespace korvenal::shell {
namespace {

// Parses once, on first use, and shares the result. If that fails, the failure is recorded in the
// test that came first, and the others go on with an empty Config.
const Config& config() {
  static const Config c = [] {
    auto parsed = packaged_config();
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed.value_or(Config{});
  }();
  return c;
}

TEST(PackagedConfig, Identity) {
  EXPECT_EQ(config().product_name, "Korvenal");
  EXPECT_EQ(config().version, "0.7.6");
  // The version is held both in the configuration and in the build settings, and the two must move
  // together.
  EXPECT_EQ(config().version, build::kVersion);
  EXPECT_EQ(config().identifier, "com.korvenal.desktop");
  EXPECT_EQ(config().description, "Korvenal VPN client");
  EXPECT_EQ(config().package_name, "korvenal");
}

TEST(PackagedConfig, OneHiddenUndecoratedMainWindow) {
  // Stops the test here if the list is empty, before its first element is read.
  ASSERT_EQ(config().windows.size(), 1u);
  const auto& w = config().windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Korvenal");
  EXPECT_EQ(w.width, 380);
  EXPECT_EQ(w.height, 640);
  EXPECT_EQ(w.min_width, 360);
  EXPECT_EQ(w.min_height, 560);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.maximizable);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.visible);
}

TEST(PackagedConfig, PermissionsCoverTheMainWindowOnlyAndNoUpdaterOperation) {
  const auto& p = config().permissions;
  EXPECT_EQ(p.windows, std::vector<std::string>{"main"});
  for (const auto& op :
       {"window|minimize", "window|hide", "window|start_dragging", "opener|open_url",
        "autostart|enable", "autostart|disable", "autostart|is_enabled", "deep-link|get_current",
        "event|listen", "event|unlisten"}) {
    // These operations must be present and further ones are tolerated, except for those of the
    // updater, which the next loop rules out.
    EXPECT_NE(std::ranges::find(p.operations, op), p.operations.end()) << op;
  }
  for (const auto& op : p.operations) EXPECT_FALSE(op.starts_with("updater|")) << op;
  // Compared as a whole, so an added, removed or reordered pattern fails.
  EXPECT_EQ(p.url_patterns,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(PackagedConfig, PluginSettings) {
  EXPECT_EQ(config().deep_link_schemes, std::vector<std::string>{"korvenal"});
  ASSERT_EQ(config().update_endpoints.size(), 1u);
  const auto& endpoint = config().update_endpoints[0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/desktop/latest.json")) << endpoint;
  EXPECT_EQ(config().update_install_mode, "passive");
  EXPECT_FALSE(config().allow_downgrades);
}

TEST(PackagedConfig, UpdaterKeyIsABase64MinisignKeyFile) {
  const auto& key = config().updater_public_key;
  // 152 base64 characters are 38 groups of four, and 38 times 3 gives the 114 bytes expected
  // below, without padding.
  EXPECT_EQ(key.size(), 152u);
  auto file = base64_decode_padded(key);
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->size(), 114u);
  // The file has two lines of 56 characters, each with its line break: the comment in bytes 0 to
  // 55 and the key in bytes 57 to 112. Those 56 base64 characters hold 42 bytes.
  EXPECT_EQ((*file)[56], '\n');
  EXPECT_EQ((*file)[113], '\n');
  EXPECT_TRUE(file->starts_with("untrusted comment: "));
}

TEST(BuildSettings, PlaceholdersStayOnTheReservedDomain) {
  EXPECT_EQ(std::string(build::kServiceApiBase), "https://korvenal.example/api");
  EXPECT_EQ(std::string(build::kUpdateEndpoint), "https://korvenal.example/desktop/latest.json");
}

TEST(ParseConfig, MalformedTextIsAnError) {
  EXPECT_FALSE(parse_config("{").has_value());
  // Valid JSON that lacks required settings is refused just like broken JSON.
  EXPECT_FALSE(parse_config(R"({"productName": "x"})").has_value());
}

}  // namespace
}  // namespace korvenal::shell
