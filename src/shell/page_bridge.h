// The page's half of the bridge, the same for every web view: the script injected before the
// page's own scripts, the message it posts, and the script calls that answer it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace korvenal::shell {

// post_message: the web view's JavaScript expression that sends one text to the native side.
std::string page_bridge_script(std::string_view post_message);

// One call from the page: {"id": n, "method": name, "params": {...}}.
struct PageCall {
  std::uint64_t id;
  std::string method;
  Json params;
};
// A call that cannot be taken; answered with the message when it has an id to answer.
struct BadCall {
  std::optional<std::uint64_t> id;
  std::string message;
};
std::expected<PageCall, BadCall> parse_page_call(std::string_view message);

std::string resolve_script(std::uint64_t id, bool ok, const Answer& value);
std::string dispatch_script(std::string_view event, const Json& payload);

// The attribute that makes an element a handle for moving the window.
inline constexpr std::string_view kDragRegionAttribute = "data-korvenal-drag-region";

}  // namespace korvenal::shell
