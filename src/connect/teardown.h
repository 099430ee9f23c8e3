// Ending a connection, whatever state it is in.
#pragma once

#include <cstdint>

#include "shell/app.h"
#include "state/app_state.h"

namespace korvenal {

// Raises the generation, stops a running core and gives the user's recorded proxy setting back
// (when the program's proxy was applied) while holding the core lock, then
// relabels the tray and sends "conn" false. Gives the generation it raised, which belongs to
// the caller alone. Any thread; cannot fail.
std::uint64_t teardown_connection(shell::App& app, AppState& state);

}  // namespace korvenal
