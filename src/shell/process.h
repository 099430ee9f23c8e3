// Facts about this process that the shell needs for desktop entries, restarts and timings.
#pragma once

#include <string>
#include <vector>

namespace korvenal::shell {

// The program's own path and its original arguments (program path first).
std::string current_exe();
std::vector<std::string> original_args();

// Starts the program anew in this process with its original arguments; returns only on failure.
void exec_self();

// Milliseconds since the process started, for the start-up timings in the debug log.
double ms_since_start();

}  // namespace korvenal::shell
