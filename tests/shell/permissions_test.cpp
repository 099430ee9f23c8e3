/*
 * Puts single calls to the gate and checks whether each is let through, and on which route, or
 * refused with an exact text. The gate is asked with the permissions of the packaged
 * configuration, so a changed grant there shows up here as a failing case. The table drives one
 * parameterised test; the origin check at the end covers how a page's address becomes the origin
 * that the gate compares.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <cctype>

#include "shell/config.h"

namespace korvenal::shell {
namespace {

using Json = nlohmann::json;

// Read once and kept in a static, so the returned reference stays valid for the whole run.
const PermissionConfig& packaged_permissions() {
  static const Config config = *packaged_config();
  return config.permissions;
}

// An allowed case names its route and leaves error empty; a refused one has no route and gives the
// full message.
struct Case {
  const char* what;
  std::string origin;
  std::string window;
  std::string name;
  Json args;
  std::optional<Route> route;  // none: refused
  std::string error = {};
};

class Gate : public testing::TestWithParam<Case> {};

TEST_P(Gate, DecidesInOrder) {
  const auto& c = GetParam();
  auto result = check_call(packaged_permissions(), {c.origin, c.window, c.name, c.args});
  if (c.route) {
    ASSERT_TRUE(result.has_value()) << result.error();
    // In the table, plain names go to Route::command, the program's own handler, and granted names
    // with the plugin: prefix to Route::operation.
    EXPECT_EQ(*result, *c.route);
  } else {
    ASSERT_FALSE(result.has_value());
    // Compared word for word because the page is given these texts as the reason of the refusal.
    EXPECT_EQ(result.error(), c.error);
  }
}

const std::string kOurs(kAppOrigin);
const Json kNone = Json::object();

INSTANTIATE_TEST_SUITE_P(
    Calls, Gate,
    testing::Values(
        Case{"own command from our page", kOurs, "main", "get_state", kNone, Route::command},
        Case{"command from another origin", "https://evil.example", "main", "get_state", kNone,
             std::nullopt, "calls from https://evil.example are not allowed"},
        Case{"command from a page without an origin", "", "main", "get_state", kNone, std::nullopt,
             "calls from  are not allowed"},
        Case{"look-alike origin", "korvenal-app://localhost.evil", "main", "get_state", kNone,
             std::nullopt, "calls from korvenal-app://localhost.evil are not allowed"},
        Case{"unknown window", kOurs, "other", "get_state", kNone, std::nullopt,
             "the window other may not call anything"},
        Case{"updater check", kOurs, "main", "plugin:updater|check", kNone, std::nullopt,
             "updater|check not allowed"},
        Case{"updater download and install", kOurs, "main", "plugin:updater|download_and_install",
             kNone, std::nullopt, "updater|download_and_install not allowed"},
        Case{"window close is not granted", kOurs, "main", "plugin:window|close", kNone,
             std::nullopt, "window|close not allowed"},
        Case{"window minimize", kOurs, "main", "plugin:window|minimize", kNone, Route::operation},
        Case{"window hide", kOurs, "main", "plugin:window|hide", kNone, Route::operation},
        Case{"window drag", kOurs, "main", "plugin:window|start_dragging", kNone, Route::operation},
        Case{"listen", kOurs, "main", "plugin:event|listen", Json{{"event", "conn"}},
             Route::operation},
        Case{"autostart query", kOurs, "main", "plugin:autostart|is_enabled", kNone,
             Route::operation},
        Case{"start link", kOurs, "main", "plugin:deep-link|get_current", kNone, Route::operation},
        Case{"https link", kOurs, "main", "plugin:opener|open_url",
             Json{{"url", "https://korvenal.example/help"}}, Route::operation},
        Case{"http link", kOurs, "main", "plugin:opener|open_url",
             Json{{"url", "http://korvenal.example/"}}, Route::operation},
        Case{"mail link", kOurs, "main", "plugin:opener|open_url",
             Json{{"url", "mailto:support@korvenal.example"}}, Route::operation},
        Case{"phone link", kOurs, "main", "plugin:opener|open_url", Json{{"url", "tel:+100"}},
             Route::operation},
        Case{"file URL", kOurs, "main", "plugin:opener|open_url",
             Json{{"url", "file:///etc/passwd"}}, std::nullopt,
             "opener|open_url not allowed for this URL"},
        Case{"javascript URL", kOurs, "main", "plugin:opener|open_url",
             Json{{"url", "javascript:alert(1)"}}, std::nullopt,
             "opener|open_url not allowed for this URL"},
        Case{"scheme in other case", kOurs, "main", "plugin:opener|open_url",
             Json{{"url", "HTTPS://korvenal.example"}}, std::nullopt,
             "opener|open_url not allowed for this URL"},
        Case{"leading blank", kOurs, "main", "plugin:opener|open_url",
             Json{{"url", " https://korvenal.example"}}, std::nullopt,
             "opener|open_url not allowed for this URL"},
        Case{"URL missing", kOurs, "main", "plugin:opener|open_url", kNone, std::nullopt,
             "invalid args `url` for opener|open_url: expected a string"},
        Case{"opener from another origin", "https://evil.example", "main", "plugin:opener|open_url",
             Json{{"url", "https://korvenal.example"}}, std::nullopt,
             "calls from https://evil.example are not allowed"}),
    [](const testing::TestParamInfo<Case>& info) {
      // GoogleTest wants names of letters, digits and underscores, so "https link" becomes
      // "https_link". Two descriptions that differ only in punctuation would collide, and test
      // names must be unique.
      std::string name = info.param.what;
      for (auto& c : name) {
        // The cast matters because isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(Origin, IsSchemeAndAuthority) {
  EXPECT_EQ(origin_of("korvenal-app://localhost/index.html"), kAppOrigin);
  EXPECT_EQ(origin_of("korvenal-app://localhost"), kAppOrigin);
  // The port belongs to the origin; path, query and fragment do not.
  EXPECT_EQ(origin_of("https://a.example:8443/x?y#z"), "https://a.example:8443");
  // An address without an authority gives an empty origin, which the table above shows being
  // refused.
  EXPECT_EQ(origin_of("about:blank"), "");
}

}  // namespace
}  // namespace korvenal::shell
