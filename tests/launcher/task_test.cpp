#include "launcher/task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "launcher/intent.h"
#include "launcher/system.h"
#include "test_env.h"

namespace korvenal {
namespace {

using testing::read_file;
using testing::read_lines;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

TEST(TaskDocument, MatchesTheExpectedBytes) {
  ScopedEnv domain("USERDOMAIN", "OFFICE");
  ScopedEnv name("USERNAME", "o'neil&<b>\"");
  auto user = task_user();
  ASSERT_TRUE(user.has_value());
  const auto exe = strip_verbatim_prefix("\\\\?\\\\\\?\\C:\\Программы\\R&D 𝄞\\korvenal.exe");
  const auto bytes = utf16le_with_bom(task_document(xml_escape(*user), xml_escape(exe)));
  EXPECT_EQ(bytes, read_file(KORVENAL_SOURCE_DIR "/tests/launcher/data/task-expected.xml"));
}

TEST(TaskDocument, EscapesAmpersandFirstAndKeepsApostrophes) {
  const std::tuple<std::string, std::string> cases[] = {
      {"<", "&lt;"},    {"&lt;", "&amp;lt;"}, {"a>b\"c", "a&gt;b&quot;c"},
      {"it's", "it's"}, {"&&", "&amp;&amp;"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(xml_escape(text), escaped) << text;
}

TEST(TaskDocument, StripsEveryLeadingVerbatimPrefix) {
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\a.exe"), "C:\\a.exe");
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\\\\\?\\C:\\a.exe"), "C:\\a.exe");
  EXPECT_EQ(strip_verbatim_prefix("C:\\x\\\\?\\a.exe"), "C:\\x\\\\?\\a.exe");
  EXPECT_EQ(strip_verbatim_prefix("/usr/bin/korvenal"), "/usr/bin/korvenal");
}

TEST(TaskUser, FollowsDomainAndName) {
  struct Case {
    std::optional<std::string> domain, name;
    std::expected<std::string, std::string> user;
  };
  const Case cases[] = {
      {"HOME", "anna", "HOME\\anna"},
      {std::nullopt, "anna", "anna"},
      {"HOME", std::nullopt, std::unexpected(std::string("no user"))},
      {"HOME", "bad\xff", std::unexpected(std::string("no user"))},
      {"bad\xff", "anna", "anna"},
  };
  for (const auto& c : cases) {
    ScopedEnv domain("USERDOMAIN", c.domain);
    ScopedEnv name("USERNAME", c.name);
    EXPECT_EQ(task_user(), c.user) << c.name.value_or("(unset)");
  }
}

// A stand-in "schtasks.exe" first in PATH, and a data root of its own.
class FakeScheduler : public ::testing::Test {
 protected:
  FakeScheduler()
      : path_("PATH", (bin() / "").string() + ":/usr/bin:/bin"),
        data_("XDG_DATA_HOME", (dir_.path() / "data").string()),
        tmp_("TMPDIR", (dir_.path() / "tmp").string()),
        name_("USERNAME", "anna"),
        domain_("USERDOMAIN", std::nullopt) {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(dir_.path() / "tmp");
  }

  std::filesystem::path bin() const { return dir_.path() / "bin"; }
  std::filesystem::path calls() const { return dir_.path() / "calls"; }
  std::filesystem::path intent() const { return *launch_intent_path(); }

  // Records each call's arguments; `on_run` is what "/Run" does besides.
  void install_schtasks(const std::string& query_code, const std::string& on_run) {
    write_script(bin() / "schtasks.exe", "echo \"$*\" >> '" + calls().string() + "'\n" +
                                             "case \"$1\" in\n"
                                             "  /Query) exit " +
                                             query_code +
                                             " ;;\n"
                                             "  /Run) " +
                                             on_run +
                                             " ;;\n"
                                             "  /Create) cp \"$5\" '" +
                                             (dir_.path() / "copy.xml").string() +
                                             "' ;;\n"
                                             "esac");
  }

  TempDir dir_;
  ScopedEnv path_, data_, tmp_, name_, domain_;
};

TEST_F(FakeScheduler, RegisterWritesTheDocumentAndRemovesTheFile) {
  install_schtasks("0", "exit 0");
  ASSERT_TRUE(register_elevated_task().has_value());
  const auto file = dir_.path() / "tmp" / ("korvenal-task-" + std::to_string(::getpid()) + ".xml");
  EXPECT_EQ(read_lines(calls()),
            std::vector<std::string>{"/Create /TN Korvenal /XML " + file.string() + " /F"});
  EXPECT_FALSE(std::filesystem::exists(file));
  const auto exe = xml_escape(current_exe_path()->string());
  EXPECT_EQ(read_file(dir_.path() / "copy.xml"), utf16le_with_bom(task_document("anna", exe)));
}

TEST_F(FakeScheduler, RegisterFailures) {
  EXPECT_EQ(register_elevated_task().error(), "schtasks /Create failed");  // no scheduler
  write_script(bin() / "schtasks.exe", "exit 1");
  EXPECT_EQ(register_elevated_task().error(), "schtasks /Create failed");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "tmp"));
  ScopedEnv no_name("USERNAME", std::nullopt);
  EXPECT_EQ(register_elevated_task().error(), "no user");
}

TEST_F(FakeScheduler, NoSchedulerWritesNoIntent) {
  EXPECT_FALSE(relaunch_via_task({"--connect"}));
  EXPECT_FALSE(std::filesystem::exists(intent()));
}

TEST_F(FakeScheduler, MissingTaskWritesNoIntent) {
  install_schtasks("1", "exit 0");
  EXPECT_FALSE(relaunch_via_task({"--connect"}));
  EXPECT_FALSE(std::filesystem::exists(intent()));
  EXPECT_EQ(read_lines(calls()), std::vector<std::string>{"/Query /TN Korvenal"});
}

TEST_F(FakeScheduler, FailedRunDeletesTheIntent) {
  install_schtasks("0", "exit 1");
  EXPECT_FALSE(relaunch_via_task({"--connect"}));
  EXPECT_FALSE(std::filesystem::exists(intent()));
  EXPECT_EQ(read_lines(calls()),
            (std::vector<std::string>{"/Query /TN Korvenal", "/Run /TN Korvenal"}));
}

TEST_F(FakeScheduler, TakenIntentMeansTheElevatedInstanceTookOver) {
  const auto taken = taken_intent_path()->string();
  install_schtasks("0", "mv '" + intent().string() + "' '" + taken + "'");
  EXPECT_TRUE(relaunch_via_task({"--connect", "--wait"}));
  EXPECT_EQ(read_file(taken), "[\"--connect\",\"--wait\"]");
}

TEST_F(FakeScheduler, IntentNeverTakenIsRemoved) {
  install_schtasks("0", "exit 0");
  EXPECT_FALSE(relaunch_via_task({"--minimized"}));
  EXPECT_FALSE(std::filesystem::exists(intent()));
}

TEST_F(FakeScheduler, RunasUsesTheConsentTool) {
  {
    // Only the test's own folder: a consent tool installed on the machine is never started.
    ScopedEnv only_ours("PATH", bin().string());
    EXPECT_EQ(relaunch_with_runas().error(), "need_admin");  // no pkexec at all
  }
  write_script(bin() / "pkexec", "exit 126");
  EXPECT_EQ(relaunch_with_runas().error(), "need_admin");
  // The pause keeps the stand-in itself visible for a moment before it becomes the program,
  // as the real tool is while it asks for consent; without it a busy machine can miss it.
  write_script(bin() / "pkexec",
               "echo \"$*\" > '" + calls().string() + "'\nsleep 0.3\nexec sleep 1");
  EXPECT_TRUE(relaunch_with_runas().has_value());
  EXPECT_EQ(read_lines(calls()).at(0),
            current_exe_path()->string() + " --elevated --connect --wait");
}

}  // namespace
}  // namespace korvenal
