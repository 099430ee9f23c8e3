// The user's own proxy setting, kept in a file of the data folder from before the program's
// proxy is first applied until a restore gives it back, so that neither a reconnect nor a crash
// loses it. The file's lock is taken after the core_process lock, never before it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sysproxy/system_proxy.h"

namespace korvenal {

inline constexpr const char* kProxyRecordFileName = "proxy-restore.json";
// Where a record that cannot be read or parsed is moved, so that it is kept but no longer in the
// way.
inline constexpr const char* kBadProxyRecordFileName = "proxy-restore.json.bad";

// The file's text (pretty JSON) and its strict reading, which names the first flaw.
std::string proxy_record_text(const SavedProxyState& saved);
std::expected<SavedProxyState, std::string> parse_proxy_record(std::string_view text);

// The record in data_dir: none when there is no file; an error when it cannot be read or
// parsed.
std::expected<std::optional<SavedProxyState>, std::string> read_proxy_record(
    const std::filesystem::path& data_dir);

// Replaces the file atomically, owner-only.
std::expected<void, std::string> write_proxy_record(const std::filesystem::path& data_dir,
                                                    const SavedProxyState& saved);

// Before the program's proxy is applied: records what the user has now, unless a record is
// already there (the setting on the system is then the program's own). An error means the
// program's proxy must not be applied.
std::expected<void, std::string> record_user_proxy(const std::filesystem::path& data_dir);

// Every restore: writes the record back exactly and removes it; without a record nothing
// changes. A record that cannot be written back stays for the next restore; one that cannot be
// read or parsed is moved aside.
std::expected<void, std::string> restore_recorded_proxy(const std::filesystem::path& data_dir);

}  // namespace korvenal
