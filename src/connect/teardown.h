// Ending a connection, whatever state it is in.
#pragma once

#include "shell/app.h"
#include "state/app_state.h"

namespace korvenal {

// Raises the generation, stops a running core (restoring the system proxy unless it ran in
// "tun" mode) while holding the core lock, then relabels the tray and sends "conn" false.
// Any thread; cannot fail.
void teardown_connection(shell::App& app, AppState& state);

}  // namespace korvenal
