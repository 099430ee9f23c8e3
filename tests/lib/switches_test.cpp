/*
 * Checks how the command line steers a start, using tables of argument lists and expected results.
 * first_step() decides between registering the task, handing over and going on; hand_over_args()
 * gives the arguments to pass along, takes_intent() tells whether an intent is to be read, and
 * read_switches() turns the arguments into the values of the start. A switch counts only when the
 * whole argument equals its name, so another letter case or an added "=1" makes it an ordinary
 * argument.
 */
#include "lib/switches.h"

#include <gtest/gtest.h>

namespace korvenal {
namespace {

using Args = std::vector<std::string>;

// wait, connect, link, minimized
StartSwitches sw(bool wait, bool connect, std::optional<std::string> link, bool minimized) {
  // Fills in a default-built value, so a plain {} in the tables stands for a start without
  // switches or link.
  StartSwitches s;
  s.wait = wait;
  s.auto_connect = connect;
  s.pending_link = std::move(link);
  s.start_minimized = minimized;
  return s;
}
const auto kNone = std::nullopt;

// --register-task wins wherever it stands, elevated or not, and even next to --no-task. Without
// it, a start that is not elevated hands over unless --no-task is given, and an elevated one goes
// on.
TEST(FirstStep, RegistrationComesBeforeEverythingElse) {
  struct Case {
    Args args;
    bool elevated;
    FirstStep step;
  } cases[] = {
      {{"/k", "--register-task"}, false, FirstStep::register_task},
      {{"/k", "--no-task", "--register-task", "--connect"}, false, FirstStep::register_task},
      {{"/k", "--register-task"}, true, FirstStep::register_task},
      {{"/k"}, false, FirstStep::hand_over},
      {{"/k", "--connect", "korvenal://add/x"}, false, FirstStep::hand_over},
      {{"/k", "--no-task"}, false, FirstStep::go_on},
      {{"/k"}, true, FirstStep::go_on},
      {{"/k", "--elevated"}, true, FirstStep::go_on},
      // Not switches: other letter case or anything more than the name.
      {{"/k", "--Register-Task"}, true, FirstStep::go_on},
      {{"/k", "--register-task=1"}, true, FirstStep::go_on},
      {{"/k", "--NO-TASK"}, false, FirstStep::hand_over},
      {{"/k", "--no-task=yes"}, false, FirstStep::hand_over},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_step(c.args, c.elevated), c.step) << testing::PrintToString(c.args);
  }
}

TEST(HandOverArgs, DropOnlyTheProgramPath) {
  EXPECT_EQ(hand_over_args({"/k"}), Args{});
  EXPECT_EQ(hand_over_args({"/k", "--connect", "korvenal://x"}),
            (Args{"--connect", "korvenal://x"}));
  // An empty list has no program path to drop and must give an empty list.
  EXPECT_EQ(hand_over_args({}), Args{});
}

TEST(TakesIntent, OnlyWithElevated) {
  EXPECT_TRUE(takes_intent({"/k", "--elevated"}));
  EXPECT_FALSE(takes_intent({"/k"}));
  EXPECT_FALSE(takes_intent({"/k", "--elevated=1"}));
}

TEST(ReadSwitches, TheValuesOfAStart) {
  struct Case {
    const char* what;
    Args args;
    StartSwitches expected;
  } cases[] = {
      {"no switch at all", {"/k"}, {}},
      {"connect", {"/k", "--connect"}, sw(false, true, kNone, false)},
      {"wait", {"/k", "--wait"}, sw(true, false, kNone, false)},
      {"minimized", {"/k", "--minimized"}, sw(false, false, kNone, true)},
      {"a link", {"/k", "korvenal://add/abc"}, sw(false, false, "korvenal://add/abc", false)},
      {"exactly the prefix", {"/k", "korvenal://"}, sw(false, false, "korvenal://", false)},
      {"too short", {"/k", "korvenal:/"}, {}},
      {"scheme in other case", {"/k", "Korvenal://add/x"}, {}},
      {"first link wins",
       {"/k", "korvenal://a", "korvenal://b"},
       sw(false, false, "korvenal://a", false)},
      // An intent's arguments come last, so a link given directly wins over the intent's.
      {"intent appended after the command line",
       {"/k", "--elevated", "korvenal://direct", "--connect", "--wait", "korvenal://intent"},
       sw(true, true, "korvenal://direct", false)},
      {"minimized only from the intent",
       {"/k", "--elevated", "--minimized"},
       sw(false, false, kNone, true)},
      {"switch with a value", {"/k", "--connect=1", "--minimized "}, {}},
      {"program path is looked at too",
       {"korvenal://path"},
       sw(false, false, "korvenal://path", false)},
  };
  for (const auto& c : cases) EXPECT_EQ(read_switches(c.args), c.expected) << c.what;
}

}  // namespace
}  // namespace korvenal
