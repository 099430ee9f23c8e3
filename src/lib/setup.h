// The set-up hook: runs once on the main thread when the event loop starts, before the page
// can call any command, and builds everything the running instance needs.
#pragma once

#include "shell/app.h"

namespace korvenal {

// Left in the data folder by an update that tore a connection down; set-up removes it and
// connects again.
inline constexpr const char* kUpdateMarker = "reconnect-after-update";

// Data folder, profile, stale-proxy repair, update marker, core search, session, AppState,
// start line, deep links, tray, window and start-with-the-system entry. An error is fatal.
shell::Status setup_app(shell::App& app, bool start_minimized);

// Brings the main window up: un-minimised, shown and focused; errors ignored.
void show_main_window(shell::App& app);

}  // namespace korvenal
