// The process entry's work: the start-up switches in their fixed order, then the shell with its
// plug-ins and hooks, whose event loop ends the process.
#pragma once

namespace korvenal {

[[noreturn]] void run();

}  // namespace korvenal
