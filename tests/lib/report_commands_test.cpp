#include "lib/report_commands.h"

#include <gtest/gtest.h>

#include "core/process.h"
#include "launcher/system.h"
#include "lib_fixture.h"
#include "proxy_read_back.h"
#include "util/app_log.h"

namespace korvenal {
namespace {

using testing::LibTest;
using testing::write_file;

// A system whose proxy settings cannot be read.
class UnreadableProxy final : public SystemProxyBackend {
 public:
  std::expected<void, std::string> set_connection_proxy(const RasEntryName*, std::uint32_t,
                                                        std::optional<std::string_view>) override {
    return std::unexpected(std::string("unreadable"));
  }
  std::vector<RasEntryName> ras_entry_names() override { return {}; }
  void announce(std::uint32_t) override {}
  std::optional<SystemProxySetting> query_lan_proxy() override { return std::nullopt; }
  std::expected<SavedProxyState, std::string> capture_proxy() override {
    return std::unexpected(std::string("unreadable"));
  }
  std::expected<void, std::string> write_back(const SavedProxyState&) override {
    return std::unexpected(std::string("unreadable"));
  }
};

// Keeps whatever follows the last line end, even when it is empty, so "a\n" gives "a" and "". A
// carriage return stays part of its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Both ends are included, and every line gets the line end, the last one too.
std::string numbered_lines(int first, int last, const char* line_end) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + line_end;
  return text;
}

// Start-up may already have written to the app log, so the file is removed to let each test begin
// with empty tails.
class Report : public LibTest {
 protected:
  Report() {
    set_up(true);
    std::filesystem::remove(data_dir() / kAppLogFileName);
  }

  std::string text() { return report(state(), unreadable_proxy); }
  // Counts from 0: 0 version, 1 settings, 2 running core, 3 system proxy, 4 core path. An index
  // past the end throws and so fails the test.
  std::string line(std::size_t index) { return lines_of(text()).at(index); }
  void write_log(const char* name, const std::string& content) {
    write_file(data_dir() / name, content);
  }

  UnreadableProxy unreadable_proxy;
};

// The log files do not exist here, yet both headings must appear. The elevation flag is asked for
// at run time, since it depends on who runs the tests.
TEST_F(Report, WithNothingToShowEndsWithTwoEmptyTails) {
  const std::string expected =
      std::string("Korvenal 0.7.6 | windows x86_64 | admin=") + (is_elevated() ? "true" : "false") +
      " tun_supported=true\n"
      "mode=proxy kill_switch=false direct_apps=[] bypass_ru=true location=auto source= "
      "servers=0\n"
      "running=None\n"
      "sysproxy=query failed\n"
      "core=" +
      state().core_paths.core_exe.string() + " exists=false\n" +
      "--- app.log ---\n"
      "\n"
      "--- xray.log ---\n";
  EXPECT_EQ(text(), expected);
}

// Names are written in quotes with escapes, so q"\.exe shows up as "q\"\\.exe". The mode says tun
// while the running core says tun=false: one comes from the settings, the other from the process
// that was really started.
TEST_F(Report, SettingsAndRunningCore) {
  state().profile.with([](Profile& profile) {
    profile.settings.mode = "tun";
    profile.settings.killSwitch = true;
    profile.settings.bypassRu = false;
    profile.settings.directApps = {"app.exe", "b.exe", "q\"\\.exe"};
    profile.location = "s1";
    profile.source = "key";
    profile.sub = SubInfo{};
    profile.sub->servers.resize(3);
  });
  connect_core("s2", false, 50123);
  const auto lines = lines_of(text());
  EXPECT_EQ(lines.at(1),
            R"(mode=tun kill_switch=true direct_apps=["app.exe", "b.exe", "q\"\\.exe"] )"
            R"(bypass_ru=false location=s1 source=key servers=3)");
  EXPECT_EQ(lines.at(2), R"(running=Some("s2 tun=false port=50123"))");

  // The slot holds one core, so the first is taken out and stopped before another goes in.
  if (auto core = state().core_process.take()) stop_core(std::move(*core));
  connect_core("s\"1", true, 8);
  EXPECT_EQ(line(2), R"(running=Some("s\"1 tun=true port=8"))");
}

TEST_F(Report, CoreExistsWhenItsPathNamesAnEntry) {
  const auto core = root() / "core dir" / "xray";
  state().core_paths.core_exe = core;
  EXPECT_EQ(line(4), "core=" + core.string() + " exists=false");
  // A folder satisfies the check too: the report says whether the path exists, not whether it can
  // be run.
  std::filesystem::create_directories(core);
  EXPECT_EQ(line(4), "core=" + core.string() + " exists=true");
}

// Works on the real desktop settings, so the state before is read first and its flags are applied
// again at the end.
TEST_F(Report, SystemProxyAsTheDesktopHoldsIt) {
  const auto before = query_system_proxy();
  ASSERT_TRUE(before.has_value()) << "the desktop proxy schema is needed";
  ASSERT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "127.0.0.1:50123"));
  const auto flags = testing::proxy_flags_as_read_back(kProxyTypeDirect | kProxyTypeProxy);
  // Called without a backend, the report asks the desktop itself.
  EXPECT_EQ(lines_of(report(state())).at(3),
            "sysproxy=flags=" + std::to_string(flags) + " server=127.0.0.1:50123 ras=0");
  ASSERT_TRUE(apply_system_proxy(before->flags, std::nullopt));
  // The fixture's helper passes the failing backend, so the answer differs although the desktop
  // can be read.
  EXPECT_EQ(line(3), "sysproxy=query failed");
}

// The app log shows its last 40 lines, 61 to 100, and the core log its last 30, 71 to 100. CRLF
// becomes a plain line end, and the final line end is dropped. One byte that is not valid UTF-8
// empties the whole tail, not just its line.
TEST_F(Report, LogTails) {
  struct Case {
    std::string app_log;
    std::string core_log;
    std::string tails;  // everything after "--- app.log ---\n"
  };
  const std::vector<Case> cases = {
      {numbered_lines(1, 100, "\n"), "",
       numbered_lines(61, 99, "\n") + "line 100\n--- xray.log ---\n"},
      {numbered_lines(1, 10, "\n"), numbered_lines(1, 100, "\r\n"),
       numbered_lines(1, 9, "\n") + "line 10\n--- xray.log ---\n" + numbered_lines(71, 99, "\n") +
           "line 100"},
      {"", "first\nlast without a line end", "\n--- xray.log ---\nfirst\nlast without a line end"},
      {"app\n", "ok\nbad \xff byte\n", "app\n--- xray.log ---\n"},
      {"\xc3(\n", "ok", "\n--- xray.log ---\nok"},
  };
  for (const auto& c : cases) {
    write_log(kAppLogFileName, c.app_log);
    write_log(kCoreLogFileName, c.core_log);
    const auto full = text();
    const auto heading = full.find("--- app.log ---\n");
    ASSERT_NE(heading, std::string::npos);
    // The heading is 16 characters long, counting its line end.
    EXPECT_EQ(full.substr(heading + 16), c.tails) << c.app_log.substr(0, 20);
  }
}

TEST_F(Report, ReadLogTailOfMissingOrUnreadableFileIsEmpty) {
  EXPECT_EQ(read_log_tail(state(), "missing.log", 40), "");
  // A folder in place of the log exists but cannot be read as a file; the result is empty text,
  // not an error.
  std::filesystem::create_directories(data_dir() / "folder.log");
  EXPECT_EQ(read_log_tail(state(), "folder.log", 40), "");
}

TEST_F(Report, HoldsNoSecret) {
  const std::string key = "https://sub.example/s/TOKEN-7f3a9c?user=Ivan-secret";
  const std::string sub_url = "https://alt.example/get/SUBTOKEN-91bd";
  const std::string session = "SESSION-5e1d";
  const std::string uuid = "8d7e6f10-aaaa-4bbb-8ccc-0123456789ab";
  const std::string password = "TrojanPass-77";
  std::string hwid;
  state().profile.with([&](Profile& profile) {
    // Start-up has already given the profile this value, so it is read out rather than planted.
    hwid = profile.hwid;
    profile.key = key;
    profile.source = "account";
    profile.sub = SubInfo{};
    profile.sub->url = sub_url;
    Server vless, trojan;
    vless.id = "s0";
    vless.config = {{"settings", {{"vnext", {{{"users", {{{"id", uuid}}}}}}}}}};
    trojan.id = "s1";
    trojan.config = {{"settings", {{"servers", {{{"password", password}}}}}}};
    profile.sub->servers = {vless, trojan};
  });
  state().session.with([&](std::optional<std::string>& held) { held = session; });
  // Parts of the key are listed beside the whole, because each must also be hidden when it stands
  // alone in a log line.
  const std::vector<std::string> secrets = {
      key, "TOKEN-7f3a9c", "Ivan-secret", sub_url, "SUBTOKEN-91bd", session, uuid, password, hwid};
  std::string planted;
  // One line for each of the nine secrets stays well under the limits of both tails, so none is
  // missing merely because it was cut off.
  for (const auto& secret : secrets) planted += "fetch " + secret + " failed\n";
  write_log(kAppLogFileName, planted);
  write_log(kCoreLogFileName, planted);
  connect_core("s0", false, 50123);

  const auto full = text();
  for (const auto& secret : secrets) EXPECT_EQ(full.find(secret), std::string::npos) << secret;
  // The line itself must survive with the secret replaced; dropping such lines would pass the
  // check above but lose the message.
  EXPECT_NE(full.find("fetch [hidden] failed\n"), std::string::npos) << full;
  EXPECT_NE(full.find("running=Some(\"s0 tun=false port=50123\")"), std::string::npos);
}

// Secrets go as whole tokens; the short words and numbers around them stay readable.
TEST_F(Report, HidingSecretsKeepsTheTailsReadable) {
  const std::string uuid = "8d7e6f10-aaaa-4bbb-8ccc-0123456789ab";
  const std::string vless = "vless://" + uuid +
                            "@203.0.113.7:443?type=tcp&security=reality&fp=chrome&pbk=Zx1CqPUb6kd0"
                            "&sid=6ba85179&flow=xtls-rprx-vision&encryption=none#NL";
  const std::string trojan = "trojan://TrojanPass-77@203.0.113.8:443?security=tls&type=tcp#DE";
  struct Case {
    std::string key;
    std::string app_log, core_log;
    std::string tails;  // everything after "--- app.log ---\n"
  };
  const std::vector<Case> cases = {
      {"https://sub.example/sub?format=1&type=0",
       "1 start v0.7.6\nfetch https://sub.example/sub?format=1&type=0 failed: sub_http_502\n",
       "sub 0 1 type=0 format=1\n",
       "1 start v0.7.6\nfetch [hidden] failed: sub_http_502\n--- xray.log ---\n"
       "sub 0 1 type=0 format=1"},
      // A token stuck to other text is hidden all the same.
      {"https://sub.example/get/Xk29fLq81Zb?format=1", "token=Xk29fLq81Zb;retry 1\n",
       "id:Xk29fLq81Zbextra\n", "token=[hidden];retry 1\n--- xray.log ---\nid:[hidden]extra"},
      {vless + "\n" + trojan,
       "add_key " + vless +
           "\nstart NL: type=tcp security=reality fp=chrome encryption=none "
           "flow=xtls-rprx-vision\n",
       "[Info] user " + uuid + " via tcp reality chrome\n[Warning] trojan:TrojanPass-77 none\n",
       "add_key [hidden]\nstart NL: type=tcp security=reality fp=chrome encryption=none "
       "flow=xtls-rprx-vision\n--- xray.log ---\n"
       "[Info] user [hidden] via tcp reality chrome\n[Warning] trojan:[hidden] none"},
  };
  for (const auto& c : cases) {
    state().profile.with([&](Profile& profile) {
      profile.key = c.key;
      profile.sub = SubInfo{};
      Server first, second;
      first.config = {{"settings", {{"vnext", {{{"users", {{{"id", uuid}}}}}}}}}};
      second.config = {{"settings", {{"servers", {{{"password", "TrojanPass-77"}}}}}}};
      profile.sub->servers = {first, second};
    });
    write_log(kAppLogFileName, c.app_log);
    write_log(kCoreLogFileName, c.core_log);
    const auto full = text();
    const auto heading = full.find("--- app.log ---\n");
    ASSERT_NE(heading, std::string::npos);
    EXPECT_EQ(full.substr(heading + 16), c.tails) << c.key;
  }
}

TEST_F(Report, IsAnsweredAsAJsonText) {
  write_log(kCoreLogFileName, "core says \"hi\"\r\n");
  const auto answer = invoke("report", shell::Json::object());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_TRUE(answer->is_string());
  // The quotes come back unchanged after the trip through JSON, and the CRLF at the end is gone.
  EXPECT_TRUE(answer->get<std::string>().ends_with("--- xray.log ---\ncore says \"hi\""));
}

}  // namespace
}  // namespace korvenal
