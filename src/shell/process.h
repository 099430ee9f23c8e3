// Facts about this process that the shell needs for desktop entries, restarts and timings.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace korvenal::shell {

// The program's own path as it was when first asked (the shell asks at start), and its
// original arguments (program path first).
std::string current_exe();
std::vector<std::string> original_args();

// Starts the program anew with its original arguments: in this process here, as a new process
// on Windows (this one then ends). Returns only on failure.
void exec_self();

// Runs fn on a new thread with a stack of the given size and waits for it; fails only when the
// thread cannot be created.
std::expected<void, std::string> run_on_thread(std::size_t stack_bytes, std::function<void()> fn);

// Milliseconds since the process started, for the start-up timings in the debug log.
double ms_since_start();

}  // namespace korvenal::shell
