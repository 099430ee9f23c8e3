#include "state/proxy_record.h"

#include <limits>
#include <mutex>
#include <system_error>

#include "state/files.h"
#include "util/file.h"
#include "util/json.h"

namespace korvenal {
namespace {

using Json = nlohmann::ordered_json;

// ---- Text form --------------------------------------------------------------------------
// Entry names are kept as their UTF-16 units, so that any name Windows gives comes back as it
// was; texts that are not set are null.

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json entry_json(const std::optional<RasEntryName>& entry) {
  if (!entry) return nullptr;
  Json units = Json::array();
  for (char16_t unit : *entry) units.push_back(static_cast<std::uint16_t>(unit));
  return units;
}

Json connection_json(const ConnectionProxyOptions& connection) {
  return {{"entry", entry_json(connection.entry)},
          {"flags", connection.flags},
          {"server", optional_text(connection.server)},
          {"bypass", optional_text(connection.bypass)}};
}

Json scheme_json(const DesktopProxyServer& server) {
  return {{"host", server.host}, {"port", server.port}};
}

Json desktop_json(const DesktopProxyOptions& desktop) {
  return {{"mode", desktop.mode},
          {"autoconfig-url", desktop.autoconfig_url},
          {"ignore-hosts", desktop.ignore_hosts},
          {"http", scheme_json(desktop.http)},
          {"https", scheme_json(desktop.https)},
          {"ftp", scheme_json(desktop.ftp)},
          {"socks", scheme_json(desktop.socks)}};
}

// ---- Strict reading ---------------------------------------------------------------------

template <typename T>
std::expected<T, std::string> narrowed(std::expected<std::int64_t, std::string> wide,
                                       std::string_view type) {
  if (!wide) return std::unexpected(std::move(wide.error()));
  if (*wide < std::numeric_limits<T>::min() || *wide > std::numeric_limits<T>::max()) {
    return std::unexpected("invalid value: " + std::to_string(*wide) + ", expected " +
                           std::string(type));
  }
  return static_cast<T>(*wide);
}

std::expected<std::uint32_t, std::string> read_u32(const JsonNode& node) {
  return narrowed<std::uint32_t>(read_json_i64(node), "u32");
}

std::expected<std::int32_t, std::string> read_i32(const JsonNode& node) {
  return narrowed<std::int32_t>(read_json_i64(node), "i32");
}

// The units of a name as Windows gives it.
std::expected<RasEntryName, std::string> read_entry(const JsonNode& node) {
  auto units = read_json_list<std::uint16_t>(node, read_json_u16);
  if (!units) return std::unexpected(std::move(units.error()));
  return RasEntryName(units->begin(), units->end());
}

constexpr RecordField kConnectionFields[] = {
    {"entry", true}, {"flags", true}, {"server", true}, {"bypass", true}};
constexpr RecordShape kConnectionShape{"struct ConnectionProxyOptions", kConnectionFields, 4};

std::expected<ConnectionProxyOptions, std::string> read_connection(const JsonNode& node) {
  auto slots = read_record_slots(node, kConnectionShape);
  if (!slots) return std::unexpected(std::move(slots.error()));
  ConnectionProxyOptions connection;
  RecordValues values(std::move(*slots));
  values.optional(0, connection.entry, read_entry);
  values.required(1, connection.flags, read_u32);
  values.optional(2, connection.server, read_json_text);
  values.optional(3, connection.bypass, read_json_text);
  if (auto done = values.result(); !done) return std::unexpected(done.error());
  return connection;
}

constexpr RecordField kSchemeFields[] = {{"host", true}, {"port", true}};
constexpr RecordShape kSchemeShape{"struct DesktopProxyServer", kSchemeFields, 2};

std::expected<DesktopProxyServer, std::string> read_scheme(const JsonNode& node) {
  auto slots = read_record_slots(node, kSchemeShape);
  if (!slots) return std::unexpected(std::move(slots.error()));
  DesktopProxyServer server;
  RecordValues values(std::move(*slots));
  values.required(0, server.host, read_json_text);
  values.required(1, server.port, read_i32);
  if (auto done = values.result(); !done) return std::unexpected(done.error());
  return server;
}

constexpr RecordField kDesktopFields[] = {{"mode", true},         {"autoconfig-url", true},
                                          {"ignore-hosts", true}, {"http", true},
                                          {"https", true},        {"ftp", true},
                                          {"socks", true}};
constexpr RecordShape kDesktopShape{"struct DesktopProxyOptions", kDesktopFields, 7};

std::expected<DesktopProxyOptions, std::string> read_desktop(const JsonNode& node) {
  auto slots = read_record_slots(node, kDesktopShape);
  if (!slots) return std::unexpected(std::move(slots.error()));
  DesktopProxyOptions desktop;
  RecordValues values(std::move(*slots));
  values.required(0, desktop.mode, read_json_text);
  values.required(1, desktop.autoconfig_url, read_json_text);
  values.required(2, desktop.ignore_hosts, read_json_text_list);
  values.required(3, desktop.http, read_scheme);
  values.required(4, desktop.https, read_scheme);
  values.required(5, desktop.ftp, read_scheme);
  values.required(6, desktop.socks, read_scheme);
  if (auto done = values.result(); !done) return std::unexpected(done.error());
  return desktop;
}

constexpr RecordField kRecordFields[] = {{"connections", true}, {"desktop", true}};
constexpr RecordShape kRecordShape{"struct SavedProxyState", kRecordFields, 2};

// ---- The file ---------------------------------------------------------------------------

std::filesystem::path record_path(const std::filesystem::path& data_dir) {
  return data_dir / kProxyRecordFileName;
}

std::string file_error(std::string_view what) {
  return std::string(kProxyRecordFileName) + ": " + std::string(what);
}

// Held from looking for the record to writing or removing it, so that a capture and a restore
// on two threads never interleave.
std::mutex& record_mutex() {
  static auto* mutex = new std::mutex;  // never destroyed: exit paths restore too
  return *mutex;
}

std::expected<void, std::string> remove_record(const std::filesystem::path& data_dir) {
  std::error_code error;
  std::filesystem::remove(record_path(data_dir), error);
  if (error) return std::unexpected(file_error(error.message()));
  return {};
}

// Kept for whoever wants to look, but out of the way: the setting now on the system is taken as
// the user's at the next connect, rather than never being given back again.
std::expected<void, std::string> move_bad_record_aside(const std::filesystem::path& data_dir,
                                                       std::string reason) {
  std::error_code ignored;
  std::filesystem::rename(record_path(data_dir), data_dir / kBadProxyRecordFileName, ignored);
  return std::unexpected(std::move(reason));
}

}  // namespace

std::string proxy_record_text(const SavedProxyState& saved) {
  Json connections = Json::array();
  for (const auto& connection : saved.connections)
    connections.push_back(connection_json(connection));
  return write_json_pretty(
      Json{{"connections", std::move(connections)},
           {"desktop", saved.desktop ? desktop_json(*saved.desktop) : nullptr}});
}

std::expected<SavedProxyState, std::string> parse_proxy_record(std::string_view text) {
  auto node = parse_json_strict(text);
  if (!node) return std::unexpected(std::move(node.error()));
  auto slots = read_record_slots(*node, kRecordShape);
  if (!slots) return std::unexpected(std::move(slots.error()));
  SavedProxyState saved;
  RecordValues values(std::move(*slots));
  values.required(0, saved.connections, [](const JsonNode& list) {
    return read_json_list<ConnectionProxyOptions>(list, read_connection);
  });
  values.optional(1, saved.desktop, read_desktop);
  if (auto done = values.result(); !done) return std::unexpected(done.error());
  return saved;
}

std::expected<std::optional<SavedProxyState>, std::string> read_proxy_record(
    const std::filesystem::path& data_dir) {
  const auto path = record_path(data_dir);
  if (!path_exists(path)) return std::nullopt;
  const auto text = read_file_bytes(path);
  if (!text) return std::unexpected(file_error("cannot be read"));
  auto saved = parse_proxy_record(*text);
  if (!saved) return std::unexpected(file_error(saved.error()));
  return std::move(*saved);
}

std::expected<void, std::string> write_proxy_record(const std::filesystem::path& data_dir,
                                                    const SavedProxyState& saved) {
  const auto path = record_path(data_dir);
  if (auto written = replace_file_atomically(path, proxy_record_text(saved)); !written) {
    return std::unexpected(file_error(written.error()));
  }
  return {};
}

std::expected<void, std::string> record_user_proxy(const std::filesystem::path& data_dir) {
  std::lock_guard lock(record_mutex());
  if (path_exists(record_path(data_dir))) return {};
  auto captured = capture_system_proxy();
  if (!captured) return std::unexpected(std::move(captured.error()));
  return write_proxy_record(data_dir, *captured);
}

std::expected<void, std::string> restore_recorded_proxy(const std::filesystem::path& data_dir) {
  std::lock_guard lock(record_mutex());
  auto saved = read_proxy_record(data_dir);
  if (!saved) return move_bad_record_aside(data_dir, std::move(saved.error()));
  if (!*saved) return {};
  if (auto restored = restore_system_proxy(**saved); !restored) return restored;
  return remove_record(data_dir);
}

}  // namespace korvenal
