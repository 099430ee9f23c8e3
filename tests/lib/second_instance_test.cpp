/*
 * Checks what the running instance does when the program is started again or the deep-link plug-in
 * reports a URL. The second start's arguments, joined by those of a stored intent file, decide
 * whether the window comes forward and which events reach the page: "deep-link" for a link, then
 * "tray-toggle" for --connect.
 */
#include "lib/second_instance.h"

#include <gtest/gtest.h>

#include "launcher/intent.h"
#include "lib_fixture.h"

namespace korvenal {
namespace {

using shell::Json;
using testing::LibTest;
using testing::SentEvent;

class SecondInstance : public LibTest {
 protected:
  SecondInstance() {
    set_up(true);
    app.clear_events();
  }
  // The program's path goes in front, as in a real argument list, so the cases list only what
  // follows it.
  void second_start(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/korvenal");
    on_second_instance(app, std::move(args), "/");
  }
};

TEST_F(SecondInstance, Cases) {
  const std::vector<std::string> shown{"unminimize", "show", "focus"};
  struct Case {
    std::vector<std::string> args;
    bool shows;
    std::vector<SentEvent> events;
  };
  // Only the first link counts, and --connect acts after it. A link that is the sole argument is
  // sent twice, but once when another argument stands beside it. The upper-case link in the last
  // case is not sent at all.
  const Case cases[] = {
      {{}, true, {}},
      {{"--minimized"}, false, {}},
      {{"--wait", "--elevated"}, true, {}},
      {{"korvenal://add/abc"},
       true,
       {{"deep-link", "korvenal://add/abc"}, {"deep-link", "korvenal://add/abc"}}},
      {{"korvenal://add/abc", "--connect"},
       true,
       {{"deep-link", "korvenal://add/abc"}, {"tray-toggle", nullptr}}},
      {{"--connect", "korvenal://", "korvenal://second"},
       true,
       {{"deep-link", "korvenal://"}, {"tray-toggle", nullptr}}},
      {{"--minimized", "KORVENAL://x", "--connect"}, false, {{"tray-toggle", nullptr}}},
  };
  for (const auto& c : cases) {
    app.main_window.operations.clear();
    app.main_window.visible = false;
    app.clear_events();
    second_start(c.args);
    EXPECT_EQ(app.main_window.visible, c.shows);
    if (c.shows) {
      // Compares just the first three window operations, in order; others may follow them.
      EXPECT_TRUE(std::equal(shown.begin(), shown.end(), app.main_window.operations.begin()));
    } else {
      EXPECT_TRUE(app.main_window.operations.empty());
    }
    EXPECT_EQ(app.events_named("deep-link").size() + app.events_named("tray-toggle").size(),
              c.events.size());
    // The plug-in's own event is left out, so that only what the page receives is compared, in
    // order.
    std::vector<SentEvent> sent;
    for (const auto& event : app.events()) {
      if (event.name != "deep-link://new-url") sent.push_back(event);
    }
    EXPECT_EQ(sent, c.events);
  }
}

// The link and --connect stand only in the file, so both events prove that it was read. It must be
// gone afterwards, or a later start would act on it again.
TEST_F(SecondInstance, TakenIntentArgumentsCountAndTheFileGoes) {
  testing::write_file(*taken_intent_path(), R"(["--elevated","--connect","korvenal://add/k"])");
  second_start({"--elevated"});
  EXPECT_FALSE(std::filesystem::exists(*taken_intent_path()));
  EXPECT_EQ(app.events(),
            (std::vector<SentEvent>{{"deep-link", "korvenal://add/k"}, {"tray-toggle", nullptr}}));
}

TEST_F(SecondInstance, PluginEventsThatAreNoUrlListsChangeNothing) {
  // A single element that is not text spoils the whole list, even when the first one is a good
  // link.
  for (const char* payload : {"[]", "not json", R"(["not a url"])", R"({"url":"korvenal://x"})",
                              R"(["korvenal://x", 5])"}) {
    on_new_url(app, shell::Event{"deep-link://new-url", payload});
  }
  EXPECT_TRUE(app.main_window.operations.empty());
  EXPECT_TRUE(app.events().empty());
}

// The URL is sent in its normal form: the scheme in lower case and the space as %20. The second
// URL is ignored.
TEST_F(SecondInstance, PluginEventSendsTheFirstUrlSerialised) {
  on_new_url(app, shell::Event{"deep-link://new-url", R"(["KORVENAL://add/a b","korvenal://z"])"});
  EXPECT_TRUE(app.main_window.visible);
  EXPECT_EQ(app.events(), (std::vector<SentEvent>{{"deep-link", "korvenal://add/a%20b"}}));
}

}  // namespace
}  // namespace korvenal
