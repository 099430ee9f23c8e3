// The complete configuration the proxy core runs with, built from one server's fragment.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace korvenal {

struct CoreConfigInput {
  std::uint16_t http_port = 0;
  std::uint16_t socks_port = 0;
  std::uint16_t metrics_port = 0;
  bool bypass_ru = true;
  bool geo = false;  // both "geoip.dat" and "geosite.dat" are present
  bool tun = false;
  bool kill_switch = false;  // only looked at in tun mode
  std::vector<std::string> direct_apps{};
};

// Works on a copy of the server's fragment. A fragment whose "outbounds" or
// "routing"."rules" is not an array, or whose "routing" is not an object, is refused: the
// generated configuration would otherwise route around the server.
std::expected<nlohmann::json, std::string> build_core_config(const nlohmann::json& server_config,
                                                             const CoreConfigInput& input);

// The tag of the server's first inbound of that protocol ("socks" or "http"), else the name.
std::string inbound_tag(const nlohmann::json& config, std::string_view protocol);

// A rule that already sends Russian domains to "direct".
bool is_ru_direct_rule(const nlohmann::json& rule);

}  // namespace korvenal
