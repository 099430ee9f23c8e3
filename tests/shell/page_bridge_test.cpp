/*
 * Checks both directions of the page bridge as text: calls from the page parsed into id, method
 * and params, and the scripts that carry answers and events back. No web view is needed, since
 * each function here maps text or values to a result.
 */
#include "shell/page_bridge.h"

#include <gtest/gtest.h>

namespace korvenal::shell {
namespace {

TEST(PageCall, ParsesIdMethodAndParams) {
  auto call = parse_page_call(R"({"id": 7, "method": "get_state", "params": {"a": 1}})");
  ASSERT_TRUE(call) << call.error().message;
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->method, "get_state");
  EXPECT_EQ(call->params, Json({{"a", 1}}));

  // A call without params gets an empty object, not null.
  auto bare = parse_page_call(R"({"id": 1, "method": "ping"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->params, Json::object());
}

// The error carries the id as soon as a valid one was read, so the page's waiting call can be
// refused by number; before that there is nobody to answer.
TEST(PageCall, MalformedCallsAreRefusedAndAnsweredWhenTheyHaveAnId) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> id;
    const char* message;
  } cases[] = {
      {"", std::nullopt, "a call must be an object"},
      {"[]", std::nullopt, "a call must be an object"},
      {R"({"method": "x"})", std::nullopt, "a call needs a numeric id"},
      {R"({"id": -1, "method": "x"})", std::nullopt, "a call needs a numeric id"},
      {R"({"id": "1", "method": "x"})", std::nullopt, "a call needs a numeric id"},
      {R"({"id": 1})", 1, "a call needs a method name"},
      {R"({"id": 2, "method": "x", "params": [1]})", 2, "invalid args for x: expected an object"},
  };
  for (const auto& c : cases) {
    auto call = parse_page_call(c.text);
    ASSERT_FALSE(call.has_value()) << c.text;
    EXPECT_EQ(call.error().id, c.id) << c.text;
    EXPECT_EQ(call.error().message, c.message) << c.text;
  }
}

TEST(Scripts, CarryValuesAsJsonLiterals) {
  EXPECT_EQ(resolve_script(3, true, Json{{"ok", true}}),
            R"(window.__KORVENAL_INTERNALS__.resolve(3,true,{"ok":true}))");
  // The input holds the character U+2028 itself, while the expected raw string holds a backslash
  // and u2028, so the script must escape it. The closing tag stays as it is.
  EXPECT_EQ(resolve_script(4, false, Json("bad \"quote\" </script>\u2028")),
            R"(window.__KORVENAL_INTERNALS__.resolve(4,false,"bad \"quote\" </script>\u2028"))");
  EXPECT_EQ(dispatch_script("conn", true),
            R"(window.__KORVENAL_INTERNALS__.dispatch("conn",true))");
}

TEST(BridgeScript, UsesTheGivenChannelAndDragAttribute) {
  auto script = page_bridge_script("channel.post(text)");
  EXPECT_NE(script.find("const post = (text) => { channel.post(text); };"), std::string::npos);
  EXPECT_NE(script.find("[data-korvenal-drag-region]"), std::string::npos);
  // No placeholder may remain once the channel is filled in.
  EXPECT_EQ(script.find("POST_MESSAGE"), std::string::npos);
}

}  // namespace
}  // namespace korvenal::shell
