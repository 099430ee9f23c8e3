// Subscription bodies (core configurations in JSON, share-link lines, or their base64 form)
// turned into servers, with informational entries gathered into a notice.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/profile.h"

namespace korvenal {

// Only `servers`, `skipped` and `notice` are filled; fails with "bad_sub_json" or
// "bad_sub_format". `text` must be valid UTF-8.
std::expected<SubInfo, std::string> parse_subscription_body(std::string_view text);

// The configuration's outbound that carries the traffic, if any.
const nlohmann::json* proxy_outbound(const nlohmann::json& configuration);

struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
};
std::optional<Endpoint> outbound_endpoint(const nlohmann::json& outbound);

// Services list messages (expiry, traffic left, contacts) as fake servers; this spots them.
bool is_notice_outbound(const nlohmann::json& outbound, std::string_view host, std::uint16_t port);

// The cleaned, non-empty notice texts in list order, and their joined form.
std::vector<std::string> notice_parts(std::span<const std::string> texts);
std::optional<std::string> join_notices(std::span<const std::string> texts);

// Country code from the first two regional indicator symbols (a flag emoji).
std::optional<std::string> flag_country(std::string_view text);
std::string strip_flags(std::string_view text);

}  // namespace korvenal
