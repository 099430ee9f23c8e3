// Events to every window of the front end. Callers ignore the result.
#pragma once

#include <string_view>

#include "shell/app.h"

namespace korvenal {

shell::Status emit_json(shell::App& app, std::string_view event, const shell::Json& payload);

// "conn" with the connected flag.
shell::Status emit_conn(shell::App& app, bool connected);

// "tray-toggle" with null: the page connects when disconnected, else disconnects.
shell::Status emit_tray_toggle(shell::App& app);

}  // namespace korvenal
