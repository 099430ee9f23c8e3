/*
 * Checks the text and the decisions behind the program's place on a Linux desktop by passing
 * values in and comparing what comes back. The first tests cover desktop entries and the user's
 * mimeapps.list, where existing text goes in and the edited text comes out. The rest follow a
 * link: which URLs may be opened, when the command line counts as a deep link, how arguments and
 * folder survive encoding for another instance, and how the socket name depends on user and data
 * folder.
 */
#include "shell/desktop.h"

#include <gtest/gtest.h>

namespace korvenal::shell {
namespace {

TEST(DesktopExec, QuotesWhatTheEntryFormatReserves) {
  // Two layers of escaping meet here. Inside quotes a backslash goes before a quote, backtick,
  // dollar or backslash, and then the entry format doubles every backslash: one backslash becomes
  // two, then four, and a dollar ends up behind two. A percent sign would start a field code, so
  // it is doubled. An empty argument needs its quotes, or it would vanish.
  struct Case {
    std::vector<std::string> argv;
    std::string exec;
  } cases[] = {
      {{"/opt/korvenal/korvenal", "--minimized"}, "/opt/korvenal/korvenal --minimized"},
      {{"/home/a b/korvenal"}, R"("/home/a b/korvenal")"},
      {{"/x/$HOME`id`"}, R"("/x/\\$HOME\\`id\\`")"},
      {{"/x/100%"}, "/x/100%%"},
      {{"/x/q\"uote"}, R"("/x/q\\"uote")"},
      {{"/x/back\\slash"}, R"("/x/back\\\\slash")"},
      {{""}, R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec(c.argv), c.exec) << c.argv[0];
}

TEST(DesktopEntries, AutostartPassesTheArguments) {
  auto entry = autostart_entry("", "Korvenal", {"/opt/k/korvenal", "--minimized"});
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n"));
  // The line feeds on both sides pin the whole line, so a longer key that ends in Exec or further
  // arguments after --minimized would not match.
  EXPECT_NE(entry.find("\nExec=/opt/k/korvenal --minimized\n"), std::string::npos);
  EXPECT_NE(entry.find("\nName=Korvenal\n"), std::string::npos);
}

TEST(DesktopEntries, SchemeHandlerTakesTheLinkAsOneArgument) {
  auto entry = scheme_handler_entry("", "Korvenal", "/opt/k/korvenal", "korvenal");
  // The %u must stay a field code, which the desktop replaces with the link. Passed through the
  // quoting of ordinary arguments it would become %%u, a literal percent sign.
  EXPECT_NE(entry.find("\nExec=/opt/k/korvenal %u\n"), std::string::npos);
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/korvenal;\n"), std::string::npos);
  EXPECT_NE(entry.find("\nNoDisplay=true\n"), std::string::npos);
}

// A user's edits to our own entries outlive the next write; our keys get our values.
TEST(DesktopEntries, AnEditedEntryKeepsTheLinesWeDoNotWrite) {
  const std::string edited =
      "# started late on purpose\n"
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Korvenal\n"
      "Name[ru]=Корвенал\n"
      "Exec=/old/place/korvenal --minimized\n"
      "X-GNOME-Autostart-Delay=10\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=false\n";
  // Exec and X-GNOME-Autostart-enabled get new values where they stand, so the order holds. The
  // comment, the translated name and the delay are the user's and stay.
  EXPECT_EQ(autostart_entry(edited, "Korvenal", {"/opt/k/korvenal", "--minimized"}),
            "# started late on purpose\n"
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Korvenal\n"
            "Name[ru]=Корвенал\n"
            "Exec=/opt/k/korvenal --minimized\n"
            "X-GNOME-Autostart-Delay=10\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // Keys that the entry lacks are added after the lines already there, while Exec is replaced in
  // place.
  EXPECT_EQ(scheme_handler_entry("[Desktop Entry]\nIcon=korvenal\nExec=/old %u\n", "Korvenal",
                                 "/opt/k/korvenal", "korvenal"),
            "[Desktop Entry]\nIcon=korvenal\nExec=/opt/k/korvenal %u\nType=Application\n"
            "Name=Korvenal\nTerminal=false\nNoDisplay=true\n"
            "MimeType=x-scheme-handler/korvenal;\n");
}

// The user's mimeapps.list is edited line by line: only our scheme's two lines are ours, and
// everything else, lines the format cannot parse included, stays exactly as it was.
TEST(MimeApps, OnlyTheSchemesOwnLinesChange) {
  const std::string ours = "x-scheme-handler/korvenal=korvenal-handler.desktop;";
  struct Case {
    const char* what;
    // The rules these pairs fix: a stale line is replaced where it stands; a missing one goes
    // after the group's last entry, or right after the header if there is none; a missing group is
    // added at the end after a blank line. Carriage returns are kept, and a repeated line that is
    // already right stays.
    std::string before, after;
  } cases[] = {
      {"no file yet", "",
       "[Default Applications]\n" + ours + "\n\n[Added Associations]\n" + ours + "\n"},
      {"the user's defaults around a line without \"=\" and a stray character",
       "# my defaults\n"
       "[Default Applications]\n"
       "text/html=firefox.desktop\n"
       "this line has no equals sign\n"
       "x-scheme-handler/korvenal=old-handler.desktop;\n"
       "\x01\n"
       "application/pdf=org.gnome.Evince.desktop\n"
       "\n"
       "[Added Associations]\n"
       "application/pdf=org.gnome.Evince.desktop;\n",
       "# my defaults\n"
       "[Default Applications]\n"
       "text/html=firefox.desktop\n"
       "this line has no equals sign\n" +
           ours +
           "\n"
           "\x01\n"
           "application/pdf=org.gnome.Evince.desktop\n"
           "\n"
           "[Added Associations]\n"
           "application/pdf=org.gnome.Evince.desktop;\n" +
           ours + "\n"},
      {"another group only, without a final line feed", "[Other]\na=b",
       "[Other]\na=b\n\n[Default Applications]\n" + ours + "\n\n[Added Associations]\n" + ours +
           "\n"},
      {"empty groups, a blank line kept between them",
       "[Default Applications]\n\n[Added Associations]\n# none yet\n",
       "[Default Applications]\n" + ours + "\n\n[Added Associations]\n" + ours + "\n# none yet\n"},
      {"carriage returns, spaces around the key and the group",
       "  [Default Applications] \r\nx-scheme-handler/korvenal = old;\r\n"
       "[Added Associations]\r\n" +
           ours + "\r\n",
       "  [Default Applications] \r\n" + ours + "\r\n[Added Associations]\r\n" + ours + "\r\n"},
      {"our scheme in a group that is not ours, and a longer scheme",
       "[Removed Associations]\nx-scheme-handler/korvenal=korvenal-handler.desktop;\n"
       "[Default Applications]\nx-scheme-handler/korvenalx=other.desktop\n",
       "[Removed Associations]\nx-scheme-handler/korvenal=korvenal-handler.desktop;\n"
       "[Default Applications]\nx-scheme-handler/korvenalx=other.desktop\n" +
           ours + "\n\n[Added Associations]\n" + ours + "\n"},
      {"our key twice in the group", "[Default Applications]\n" + ours + "\nx=y\n" + ours + "\n",
       "[Default Applications]\n" + ours + "\nx=y\n" + ours + "\n\n[Added Associations]\n" + ours +
           "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mimeapps_with_handler(c.before, "korvenal", "korvenal-handler.desktop"), c.after)
        << c.what;
  }
}

TEST(Opener, OpensOnlyWebMailAndPhoneLinks) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://korvenal.example/pay", true},
      {"http://korvenal.example", true},
      {"mailto:help@korvenal.example", true},
      {"tel:+10000000", true},
      {"HTTPS://korvenal.example", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,x", false},
      {"korvenal://add/x", false},
      {"not a url", false},
      {"", false},
      {"/relative/path", false},
  };
  for (const auto& c : cases) EXPECT_EQ(openable_url(c.url), c.allowed) << c.url;
}

TEST(DeepLinkArgument, OnlyASingleUrlOfARegisteredScheme) {
  // The first argument is the program itself, so a link counts only as the sole argument after it.
  // The scheme matches in any case, but the link comes back as it was typed.
  const std::vector<std::string> schemes{"korvenal"};
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  } cases[] = {
      {{"/k", "korvenal://add/abc"}, "korvenal://add/abc"},
      {{"/k", "korvenal://"}, "korvenal://"},
      {{"/k", "KORVENAL://add/x"}, "KORVENAL://add/x"},
      {{"/k"}, std::nullopt},
      {{"/k", "korvenal://add/x", "--connect"}, std::nullopt},
      {{"/k", "--connect"}, std::nullopt},
      {{"/k", "https://korvenal.example"}, std::nullopt},
      {{"/k", "happ://add/x"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deep_link_argument(c.args, schemes), c.link) << c.args.back();
  }
}

TEST(Handover, RoundTripsArgumentsAndFolder) {
  Handover sent{{"/k", "korvenal://add/x", "--connect", "ünï code"}, "/home/u"};
  auto got = decode_handover(encode_handover(sent));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->args, sent.args);
  EXPECT_EQ(got->cwd, sent.cwd);
}

TEST(Handover, InvalidUtf8ArgumentsAreHandedOverRepaired) {
  Handover sent{{"/k", "korvenal://add/\xff", "\xc3"}, "/home/\xfe"};
  auto got = decode_handover(encode_handover(sent));
  ASSERT_TRUE(got);
  // Each invalid byte, the lone lead byte \xc3 included, becomes U+FFFD, the bytes ef bf bd, so a
  // bad argument does not cost the whole message.
  EXPECT_EQ(got->args,
            (std::vector<std::string>{"/k", "korvenal://add/\xef\xbf\xbd", "\xef\xbf\xbd"}));
  EXPECT_EQ(got->cwd, "/home/\xef\xbf\xbd");
}

TEST(Handover, MalformedMessagesAreRefused) {
  // In order: no JSON at all, an array instead of an object, args that is no list, a list holding
  // a number, and a missing cwd.
  for (auto text : {"", "[]", R"({"args": "x", "cwd": ""})", R"({"args": [1], "cwd": ""})",
                    R"({"args": []})"}) {
    EXPECT_FALSE(decode_handover(text).has_value()) << text;
  }
}

TEST(InstanceSocketName, PerUserAndDataFolder) {
  auto a = instance_socket_name("com.korvenal.desktop", 1000, "/home/a/.local/share");
  // The same inputs must give the same name each time, as separate processes can find each other
  // only by working it out alike.
  EXPECT_EQ(a, instance_socket_name("com.korvenal.desktop", 1000, "/home/a/.local/share"));
  EXPECT_NE(a, instance_socket_name("com.korvenal.desktop", 1001, "/home/a/.local/share"));
  EXPECT_NE(a, instance_socket_name("com.korvenal.desktop", 1000, "/tmp/t/.local/share"));
}

}  // namespace
}  // namespace korvenal::shell
