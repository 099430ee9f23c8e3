// Share links ("vless://", "trojan://", "ss://" lines) turned into proxy-core outbounds.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvenal {

// Lower-case prefixes that mark a text as share links; only the first three are converted.
inline constexpr std::array<std::string_view, 6> SHARE_LINK_PREFIXES = {
    "vless://", "trojan://", "ss://", "hysteria2://", "hy2://", "vmess://"};

// A link's query as decoded (key, value) pairs, in link order, keys possibly repeated.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

struct ShareLink {
  std::string name;
  nlohmann::json outbound;  // tagged "proxy"
};

// None for an unsupported scheme or any malformed link. `line` is one trimmed UTF-8 line.
std::optional<ShareLink> share_link_to_outbound(std::string_view line);

// The "streamSettings" object of a vless or trojan link.
nlohmann::json build_stream_settings(const QueryPairs& pairs, std::string_view default_security);

// A host with the brackets of an IPv6 literal removed from both ends.
std::string_view strip_host_brackets(std::string_view host);

// The first pair named `key`; an empty value counts as absent.
std::optional<std::string_view> query_param(const QueryPairs& pairs, std::string_view key);

nlohmann::json json_string(std::string_view text);
nlohmann::json json_string_array(std::span<const std::string> texts);
void push_json_string(nlohmann::json& array, std::string_view text);

}  // namespace korvenal
