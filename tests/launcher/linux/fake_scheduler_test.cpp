#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launcher/intent.h"
#include "launcher/system.h"
#include "launcher/task.h"
#include "test_env.h"

namespace korvenal {
namespace {

using testing::read_file;
using testing::read_lines;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_script;

// A stand-in "schtasks.exe" first in PATH, and a data root of its own.
class FakeScheduler : public ::testing::Test {
 protected:
  // The environment is redirected in the initializer list, before a test body runs, and the
  // folders are made afterwards. Only tmp and bin are created here; the data folder is left for
  // the launcher to make when it writes an intent.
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
  // Follows XDG_DATA_HOME at the time of the call, so it is valid only while data_ is in force.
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
  // These must stay below dir_: members are initialized in declaration order, and the first three
  // take their values from its path.
  ScopedEnv path_, data_, tmp_, name_, domain_;
};

TEST_F(FakeScheduler, RegisterWritesTheDocumentAndRemovesTheFile) {
  install_schtasks("0", "exit 0");
  ASSERT_TRUE(register_elevated_task().has_value());
  // The file name holds the process id, which is this test's own since registration runs
  // in-process.
  const auto file = dir_.path() / "tmp" / ("korvenal-task-" + std::to_string(::getpid()) + ".xml");
  EXPECT_EQ(read_lines(calls()),
            std::vector<std::string>{"/Create /TN Korvenal /XML " + file.string() + " /F"});
  EXPECT_FALSE(std::filesystem::exists(file));
  const auto exe = xml_escape(current_exe_path()->string());
  EXPECT_EQ(read_file(dir_.path() / "copy.xml"), utf16le_with_bom(task_document("anna", exe)));
}

TEST_F(FakeScheduler, RegisterFailures) {
  // Nothing has been installed in bin yet, so the start itself fails; the script below starts and
  // exits with 1. Both give the same error, and neither leaves a definition file in tmp.
  EXPECT_EQ(register_elevated_task().error(), "schtasks /Create failed");  // no scheduler
  write_script(bin() / "schtasks.exe", "exit 1");
  EXPECT_EQ(register_elevated_task().error(), "schtasks /Create failed");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "tmp"));
  // The failing script is still in place, so getting "no user" instead of the schtasks error shows
  // that the user is settled first.
  ScopedEnv no_name("USERNAME", std::nullopt);
  EXPECT_EQ(register_elevated_task().error(), "no user");
}

TEST_F(FakeScheduler, NoSchedulerWritesNoIntent) {
  EXPECT_FALSE(relaunch_via_task({"--connect"}));
  EXPECT_FALSE(std::filesystem::exists(intent()));
}

// A failed /Query ends the attempt: the log holds no /Run, although the script would have let it
// succeed.
TEST_F(FakeScheduler, MissingTaskWritesNoIntent) {
  install_schtasks("1", "exit 0");
  EXPECT_FALSE(relaunch_via_task({"--connect"}));
  EXPECT_FALSE(std::filesystem::exists(intent()));
  EXPECT_EQ(read_lines(calls()), std::vector<std::string>{"/Query /TN Korvenal"});
}

// Here the query succeeds, so the launcher gets as far as /Run, and its failure has to take the
// intent away again. Otherwise a later start could pick up stale arguments.
TEST_F(FakeScheduler, FailedRunDeletesTheIntent) {
  install_schtasks("0", "exit 1");
  EXPECT_FALSE(relaunch_via_task({"--connect"}));
  EXPECT_FALSE(std::filesystem::exists(intent()));
  EXPECT_EQ(read_lines(calls()),
            (std::vector<std::string>{"/Query /TN Korvenal", "/Run /TN Korvenal"}));
}

TEST_F(FakeScheduler, TakenIntentMeansTheElevatedInstanceTookOver) {
  const auto taken = taken_intent_path()->string();
  // Moving the file during /Run plays the part of the elevated instance, which claims an intent by
  // renaming it. The renamed file also shows that the arguments were on disk before /Run began.
  install_schtasks("0", "mv '" + intent().string() + "' '" + taken + "'");
  EXPECT_TRUE(relaunch_via_task({"--connect", "--wait"}));
  EXPECT_EQ(read_file(taken), "[\"--connect\",\"--wait\"]");
}

TEST_F(FakeScheduler, TheIntentAndTheFolderMadeForItAreForTheUserAlone) {
  const testing::ScopedUmask open_mask(0);
  const auto modes = dir_.path() / "modes";
  install_schtasks("0", "stat -c %a '" + intent().string() + "' '" +
                            intent().parent_path().string() + "' > '" + modes.string() + "'; mv '" +
                            intent().string() + "' '" + taken_intent_path()->string() + "'");
  EXPECT_TRUE(relaunch_via_task({"--connect"}));
  EXPECT_EQ(read_lines(modes), (std::vector<std::string>{"600", "700"}));
}

// An elevated instance started without its intent would not know it is to connect: the task
// is not run at all, so the caller takes the road with the switches on the command line.
TEST_F(FakeScheduler, AnIntentThatCannotBeWrittenRunsNoTask) {
  std::ofstream(dir_.path() / "file") << "in the way";
  const struct {
    std::optional<std::string> data_home;
    std::optional<std::string> home;
  } cases[] = {
      {(dir_.path() / "file" / "data").string(), std::nullopt},  // folder cannot be made
      {std::nullopt, std::nullopt},                              // no data folder at all
  };
  for (const auto& c : cases) {
    const ScopedEnv data("XDG_DATA_HOME", c.data_home);
    const ScopedEnv home("HOME", c.home);
    std::filesystem::remove(calls());
    install_schtasks("0", "exit 0");
    EXPECT_FALSE(relaunch_via_task({"--connect", "--wait"})) << c.data_home.value_or("(unset)");
    EXPECT_EQ(read_lines(calls()), std::vector<std::string>{"/Query /TN Korvenal"});
  }
}

// A /Run that exits with 0 is not enough: with nobody renaming the file, the relaunch reports
// failure and cleans up.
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
  const testing::Latch latch(dir_.path() / "latch");
  write_script(bin() / "pkexec", "echo \"$*\" > '" + calls().string() + "'\n" +
                                     testing::consent_tool_holding_the_program(latch));
  EXPECT_TRUE(relaunch_with_runas().has_value());
  latch.release();
  // The program goes through the environment program, with the session's variables first.
  const auto call = read_lines(calls()).at(0);
  EXPECT_TRUE(call.starts_with("/usr/bin/env ")) << call;
  EXPECT_TRUE(call.ends_with(" " + current_exe_path()->string() + " --elevated --connect --wait"))
      << call;
}

}  // namespace
}  // namespace korvenal
