/*
 * Turns the argument list into decisions without acting on them. The functions keep no state, so
 * the result depends only on the arguments and the elevation passed in.
 */
#include "lib/switches.h"

#include <algorithm>

#include "launcher/intent.h"

namespace korvenal {
namespace {

// Switches are whole arguments, compared byte for byte.
bool has(const std::vector<std::string>& args, std::string_view name) {
  return std::ranges::find(args, name) != args.end();
}

}  // namespace

FirstStep first_step(const std::vector<std::string>& args, bool elevated) {
  // Checked before elevation, so a start asked to register the task is not handed over instead.
  if (has(args, "--register-task")) return FirstStep::register_task;
  if (!elevated && !has(args, "--no-task")) return FirstStep::hand_over;
  return FirstStep::go_on;
}

std::vector<std::string> hand_over_args(const std::vector<std::string>& args) {
  // An empty list has no program path to skip, and begin() + 1 would run past its end.
  if (args.empty()) return {};
  return {args.begin() + 1, args.end()};
}

bool takes_intent(const std::vector<std::string>& args) {
  return has(args, "--elevated");
}

StartSwitches read_switches(const std::vector<std::string>& args) {
  StartSwitches switches{
      .wait = has(args, "--wait"),
      .auto_connect = has(args, "--connect"),
      .pending_link = std::nullopt,
      .start_minimized = has(args, "--minimized"),
  };
  // The first link in argument order wins; later ones are ignored.
  auto link = std::ranges::find_if(args, [](const std::string& a) { return is_deep_link_arg(a); });
  if (link != args.end()) switches.pending_link = *link;
  return switches;
}

}  // namespace korvenal
