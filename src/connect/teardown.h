// Ending a connection, whatever state it is in.
#pragma once

#include <cstdint>

#include "shell/app.h"
#include "state/app_state.h"

namespace korvenal {

// Raises the generation, stops a running core and gives the system proxy back (when a
// proxy-mode core ran or the proxy was pointed at one) while holding the core lock, then
// relabels the tray and sends "conn" false. Gives the generation it raised, which belongs to
// the caller alone. Any thread; cannot fail.
std::uint64_t teardown_connection(shell::App& app, AppState& state);

}  // namespace korvenal
