#include "util/profile.h"

#include "util/json.h"

namespace korvenal {
namespace {

template <typename T>
using Result = std::expected<T, std::string>;

// The flag is true for the fields that read_settings takes with required and false for directApps,
// which it takes with defaulted. The position in the table is the slot number used there.
constexpr RecordField kSettingsFields[] = {
    {"mode", true},  {"autostart", true}, {"connectOnLaunch", true}, {"killSwitch", true},
    {"theme", true}, {"bypassRu", true},  {"directApps", false},
};
constexpr RecordField kServerFields[] = {
    {"id", true},   {"name", true},     {"country", false},  {"host", true},
    {"port", true}, {"protocol", true}, {"balanced", false}, {"config", true},
};
// Eleven fields, slots 0 to 10; notice comes last, after the required updated_at, so it is the one
// that the shape below lets an array leave off.
constexpr RecordField kSubInfoFields[] = {
    {"url", false},    {"title", false},       {"used", false},         {"total", false},
    {"expire", false}, {"support_url", false}, {"web_page_url", false}, {"servers", true},
    {"skipped", true}, {"updated_at", true},   {"notice", false},
};
constexpr RecordField kProfileFields[] = {
    {"source", true},   {"key", false}, {"sub", false},
    {"location", true}, {"hwid", true}, {"settings", true},
};

// In the array form only a trailing field with a default may be left off.
constexpr RecordShape kSettingsShape{"struct Settings", kSettingsFields, 6};
// config is last and required, so the array form needs all 8 members; country and balanced cannot
// be left off there, because others follow them.
constexpr RecordShape kServerShape{"struct Server", kServerFields, 8};
// 10 of the 11 fields: an array may end after updated_at, without notice.
constexpr RecordShape kSubInfoShape{"struct SubInfo", kSubInfoFields, 10};
constexpr RecordShape kProfileShape{"struct Profile", kProfileFields, 6};

// Gives config the same reader signature as the other members, with no record shape of its own to
// match.
Result<nlohmann::json> read_any(const JsonNode& node) {
  return json_node_to_value(node);
}

// Each call on values names a slot, a member and a reader. Nothing is checked after the single
// calls, so errors surface only through result(), which must be asked before the record is
// returned.
Result<Settings> read_settings(const JsonNode& node) {
  auto slots = read_record_slots(node, kSettingsShape);
  if (!slots) return std::unexpected(std::move(slots.error()));
  Settings settings;
  RecordValues values(std::move(*slots));
  values.required(0, settings.mode, read_json_text);
  values.required(1, settings.autostart, read_json_bool);
  values.required(2, settings.connectOnLaunch, read_json_bool);
  values.required(3, settings.killSwitch, read_json_bool);
  values.required(4, settings.theme, read_json_text);
  values.required(5, settings.bypassRu, read_json_bool);
  values.defaulted(6, settings.directApps, read_json_text_list);
  if (auto done = values.result(); !done) return std::unexpected(done.error());
  return settings;
}

Result<Server> read_server(const JsonNode& node) {
  auto slots = read_record_slots(node, kServerShape);
  if (!slots) return std::unexpected(std::move(slots.error()));
  Server server;
  RecordValues values(std::move(*slots));
  values.required(0, server.id, read_json_text);
  values.required(1, server.name, read_json_text);
  values.optional(2, server.country, read_json_text);
  values.required(3, server.host, read_json_text);
  // The 16-bit reader matches the uint16_t member, whose range ends at 65535.
  values.required(4, server.port, read_json_u16);
  values.required(5, server.protocol, read_json_text);
  values.defaulted(6, server.balanced, read_json_bool);
  values.required(7, server.config, read_any);
  if (auto done = values.result(); !done) return std::unexpected(done.error());
  return server;
}

Result<std::vector<Server>> read_servers(const JsonNode& node) {
  return read_json_list<Server>(node, read_server);
}

Result<SubInfo> read_sub_info(const JsonNode& node) {
  auto slots = read_record_slots(node, kSubInfoShape);
  if (!slots) return std::unexpected(std::move(slots.error()));
  SubInfo sub;
  RecordValues values(std::move(*slots));
  values.optional(0, sub.url, read_json_text);
  values.optional(1, sub.title, read_json_text);
  values.optional(2, sub.used, read_json_u64);
  values.optional(3, sub.total, read_json_u64);
  values.optional(4, sub.expire, read_json_i64);
  values.optional(5, sub.support_url, read_json_text);
  values.optional(6, sub.web_page_url, read_json_text);
  values.required(7, sub.servers, read_servers);
  values.required(8, sub.skipped, read_json_u64);
  values.required(9, sub.updated_at, read_json_i64);
  values.optional(10, sub.notice, read_json_text);
  if (auto done = values.result(); !done) return std::unexpected(done.error());
  return sub;
}

Result<Profile> read_profile_node(const JsonNode& node) {
  auto slots = read_record_slots(node, kProfileShape);
  if (!slots) return std::unexpected(std::move(slots.error()));
  Profile profile;
  RecordValues values(std::move(*slots));
  values.required(0, profile.source, read_json_text);
  values.optional(1, profile.key, read_json_text);
  values.optional(2, profile.sub, read_sub_info);
  values.required(3, profile.location, read_json_text);
  values.required(4, profile.hwid, read_json_text);
  values.required(5, profile.settings, read_settings);
  if (auto done = values.result(); !done) return std::unexpected(done.error());
  return profile;
}

// Writes an empty optional as null instead of leaving the member out, so a record keeps its full
// set of members. The parentheses matter: braces could make nlohmann build an array around the
// value.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::expected<Profile, std::string> read_profile(std::string_view text) {
  auto node = parse_json_strict(text);
  if (!node) return std::unexpected(std::move(node.error()));
  return read_profile_node(*node);
}

// Turns the value back into a node tree, so that read_settings applies the same checks as for the
// file.
std::expected<Settings, std::string> settings_from_value(const nlohmann::json& value) {
  auto node = json_node_from_value(value);
  if (!node) return std::unexpected(std::move(node.error()));
  return read_settings(*node);
}

nlohmann::ordered_json write_settings(const Settings& settings) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["mode"] = settings.mode;
  json["autostart"] = settings.autostart;
  json["connectOnLaunch"] = settings.connectOnLaunch;
  json["killSwitch"] = settings.killSwitch;
  json["theme"] = settings.theme;
  json["bypassRu"] = settings.bypassRu;
  json["directApps"] = settings.directApps;
  return json;
}

nlohmann::ordered_json write_server(const Server& server) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = server.id;
  json["name"] = server.name;
  json["country"] = or_null(server.country);
  json["host"] = server.host;
  json["port"] = server.port;
  json["protocol"] = server.protocol;
  json["balanced"] = server.balanced;
  json["config"] = nlohmann::ordered_json(server.config);  // keeps the ascending key order
  return json;
}

nlohmann::ordered_json write_sub_info(const SubInfo& sub) {
  // Built first and moved in at its place below, so that servers lands between web_page_url and
  // skipped.
  nlohmann::ordered_json servers = nlohmann::ordered_json::array();
  for (const Server& server : sub.servers) servers.push_back(write_server(server));
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["url"] = or_null(sub.url);
  json["title"] = or_null(sub.title);
  json["used"] = or_null(sub.used);
  json["total"] = or_null(sub.total);
  json["expire"] = or_null(sub.expire);
  json["support_url"] = or_null(sub.support_url);
  json["web_page_url"] = or_null(sub.web_page_url);
  json["servers"] = std::move(servers);
  json["skipped"] = sub.skipped;
  json["updated_at"] = sub.updated_at;
  json["notice"] = or_null(sub.notice);
  return json;
}

nlohmann::ordered_json write_profile(const Profile& profile) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["source"] = profile.source;
  json["key"] = or_null(profile.key);
  // or_null does not fit here, as a SubInfo goes through write_sub_info to become JSON.
  json["sub"] = profile.sub ? write_sub_info(*profile.sub) : nlohmann::ordered_json(nullptr);
  json["location"] = profile.location;
  json["hwid"] = profile.hwid;
  json["settings"] = write_settings(profile.settings);
  return json;
}

std::string sub_info_to_json(const SubInfo& sub) {
  return write_json_compact(write_sub_info(sub));
}

std::string profile_to_pretty_json(const Profile& profile) {
  return write_json_pretty(write_profile(profile));
}

}  // namespace korvenal
