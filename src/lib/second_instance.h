// Second starts and deep links: a later start hands its arguments to the running instance,
// and links of our scheme reach the page as "deep-link" events.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace korvenal {

// args: the second start's arguments, program path first; cwd is not used.
void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);

// Listener of the deep-link plug-in's "deep-link://new-url" (a JSON array of URLs).
void on_new_url(shell::App& app, const shell::Event& event);

// Sends "deep-link" with the link as a JSON string.
shell::Status emit_deep_link(shell::App& app, std::string_view link);

}  // namespace korvenal
