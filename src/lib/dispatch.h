// The command dispatcher: the page's calls by name, quick commands answered at once on the
// main thread, the others run as one task each on the shell's runtime.
#pragma once

#include "shell/app.h"

namespace korvenal {

// True when the name is one of the program's commands and the call has been (or, for a
// task command, will be) answered; false leaves the call untouched for the shell to answer
// with its unknown-command error.
bool invoke_handler(shell::App& app, shell::Invocation& call);

}  // namespace korvenal
