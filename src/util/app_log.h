// The application log "app.log": one line per call, "<unix millis> <message>\n".
#pragma once

#include <filesystem>
#include <string_view>

namespace korvenal {

inline constexpr const char* kAppLogFileName = "app.log";

// Opens folder/"app.log" for appending on every call (creating it, never truncating),
// writes one line and closes it. Any failure is silent: logging never stops the caller.
void append_app_log(const std::filesystem::path& folder, std::string_view message);

}  // namespace korvenal
