// The start-up switches as pure decisions over the argument list (program path first), so the
// process entry only carries them out.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvenal {

// What a start does before anything else.
enum class FirstStep {
  register_task,  // "--register-task": register the elevated task and end
  hand_over,      // not elevated, no "--no-task": try the scheduled task first
  go_on,
};
FirstStep first_step(const std::vector<std::string>& args, bool elevated);

// The arguments handed to the scheduled task: all but the program path.
std::vector<std::string> hand_over_args(const std::vector<std::string>& args);

// "--elevated": claim the pending launch intent and append its kept arguments.
bool takes_intent(const std::vector<std::string>& args);

// What the remaining switches ask for, read after the intent's arguments were appended.
struct StartSwitches {
  bool wait = false;                        // "--wait": pause 1.5 s
  bool auto_connect = false;                // "--connect"
  std::optional<std::string> pending_link;  // the first "korvenal://" argument
  bool start_minimized = false;             // "--minimized"
  bool operator==(const StartSwitches&) const = default;
};
StartSwitches read_switches(const std::vector<std::string>& args);

}  // namespace korvenal
