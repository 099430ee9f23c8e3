// The persisted records: the user's Profile ("profile.json") with its Settings, the
// subscription record SubInfo and its Server list. Plain values, copied whole by callers.
// Their JSON form has one member per field in declaration order, none written as null.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvenal {

inline constexpr const char* kProfileFileName = "profile.json";

struct Settings {
  std::string mode = "proxy";  // "proxy" or "tun"; not checked
  bool autostart = true;
  bool connectOnLaunch = false;
  bool killSwitch = false;
  std::string theme = "dark";  // "system", "dark" or "light"; not checked
  bool bypassRu = true;
  std::vector<std::string> directApps;

  bool operator==(const Settings&) const = default;
};

struct Server {
  std::string id;  // "s" and the entry's position in the subscription
  std::string name;
  std::optional<std::string> country;
  std::string host;
  std::uint16_t port = 0;
  std::string protocol;
  bool balanced = false;
  nlohmann::json config;  // the core's configuration fragment for this server

  bool operator==(const Server&) const = default;
};

struct SubInfo {
  std::optional<std::string> url;
  std::optional<std::string> title;
  std::optional<std::uint64_t> used;
  std::optional<std::uint64_t> total;
  std::optional<std::int64_t> expire;  // Unix seconds
  std::optional<std::string> support_url;
  std::optional<std::string> web_page_url;
  std::vector<Server> servers;
  std::uint64_t skipped = 0;
  std::int64_t updated_at = 0;  // Unix seconds
  std::optional<std::string> notice;

  bool operator==(const SubInfo&) const = default;
};

struct Profile {
  std::string source;  // "key", "account" or empty
  std::optional<std::string> key;
  std::optional<SubInfo> sub;
  std::string location;  // "auto" or a server id
  std::string hwid;      // lower-case UUID v4
  Settings settings;

  bool operator==(const Profile&) const = default;
};

// Reads "profile.json" text; any deviation fails the whole read.
std::expected<Profile, std::string> read_profile(std::string_view text);

// Reads an already parsed value (the `settings` argument of a command) by the same rules.
std::expected<Settings, std::string> settings_from_value(const nlohmann::json& value);

// The records as JSON values, members in declaration order.
nlohmann::ordered_json write_settings(const Settings& settings);
nlohmann::ordered_json write_server(const Server& server);
nlohmann::ordered_json write_sub_info(const SubInfo& sub);
nlohmann::ordered_json write_profile(const Profile& profile);

// Compact text of a subscription record (the answer of the key commands).
std::string sub_info_to_json(const SubInfo& sub);

// The content of "profile.json": the pretty form, no final line feed.
std::string profile_to_pretty_json(const Profile& profile);

}  // namespace korvenal
