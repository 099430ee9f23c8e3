// The commands on the shared state: the state view, the location, the settings and
// disconnect.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "state/app_state.h"
#include "util/profile.h"

namespace korvenal {

// The StateView: profile, signedIn, connected, version, coreFound, tunSupported, elevated,
// pendingConnect and pendingLink (each reported once), platform.
nlohmann::ordered_json get_state(AppState& state);

void set_location(AppState& state, std::string location);

// Switches the start-with-the-system entry, normalises directApps and stores the settings.
void set_settings(shell::App& app, AppState& state, Settings settings);

void disconnect(shell::App& app, AppState& state);

// The accepted program names, in the given order.
std::vector<std::string> normalize_direct_apps(const std::vector<std::string>& entries);

// A bare lower-case program file name ending ".exe", or none for a rejected entry.
std::optional<std::string> normalize_app_name(std::string_view entry);

}  // namespace korvenal
