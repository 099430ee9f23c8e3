// The running_apps command: the programs running now, for the choice of programs that bypass
// the tunnel. Needs no state.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <string>

#include "shell/app.h"

namespace korvenal {

// [{"name":"firefox","path":"/usr/lib/firefox/firefox"}, ...], sorted by name; never an
// error. Blocks the runtime thread that runs it while the process list is read.
asio::awaitable<std::expected<shell::Answer, std::string>> running_apps_command(
    shell::App& app, const shell::Invocation& call);

}  // namespace korvenal
