#include "launcher/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "test_env.h"

namespace korvenal {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_script;

// The elevated relaunch starts pkexec through the same spawn as this.
TEST(RunProgramQuietly, TheProgramInheritsNoDescriptorOfOurs) {
  const testing::InheritableListener listener;
  EXPECT_TRUE(run_program_quietly("sh", {"-c", testing::descriptor_absent_command(listener.fd())}));
  EXPECT_FALSE(run_program_quietly("sh", {"-c", "exit 3"}));
}

using Environment = std::map<std::string, std::string>;

Environment read_environment(const fs::path& path) {
  Environment seen;
  for (const auto& line : testing::read_lines(path)) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) seen[line.substr(0, equals)] = line.substr(equals + 1);
  }
  seen.erase("PWD");  // the shell's own
  return seen;
}

// A stand-in pkexec first in PATH; the "elevated program" is a shell under a path of its own.
class StartElevated : public ::testing::Test {
 protected:
  StartElevated() : path_("PATH", bin().string() + ":/usr/bin:/bin") {
    fs::create_directories(bin());
    fs::create_symlink("/bin/sh", program());
  }

  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path program() const { return dir_.path() / "program"; }
  fs::path at(const char* name) const { return dir_.path() / name; }

  TempDir dir_;
  ScopedEnv path_;
};

// pkexec clears the environment: the elevated instance is handed, as plain arguments, only
// what it needs to reach this user's display, session bus and data folder.
TEST_F(StartElevated, TheProgramGetsTheSessionAndNothingElse) {
  const std::string home = (dir_.path() / "home").string();
  const std::string asker = std::to_string(::getuid());
  // Passed on as they stand; the blank, quotes and ";" would mean something to a shell.
  const Environment session = {{"DISPLAY", ":7"},
                               {"WAYLAND_DISPLAY", "wayland-7; touch '" + at("ran").string() + "'"},
                               {"XAUTHORITY", "/run/user/7/xauth"},
                               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/7/bus"},
                               {"XDG_RUNTIME_DIR", "/run/user/7"},
                               {"XDG_DATA_HOME", "/data/anna"}};
  Environment full_session_given = session;
  full_session_given.insert({{"HOME", home}, {"KORVENAL_UNNAMED", "not passed"}});
  Environment full_session_seen = session;
  full_session_seen.insert({"PKEXEC_UID", asker});
  const struct {
    const char* what;
    Environment given;  // besides these, every variable of `session` is unset
    Environment expected;
  } cases[] = {
      {"a full session", full_session_given, full_session_seen},
      {"relative folders",
       {{"XAUTHORITY", "xauth"},
        {"XDG_RUNTIME_DIR", "run"},
        {"XDG_DATA_HOME", "data"},
        {"HOME", home}},
       {{"XAUTHORITY", home + "/.Xauthority"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"PKEXEC_UID", asker}}},
  };
  write_script(bin() / "pkexec", testing::consent_tool_running_the_command());
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<ScopedEnv>> set;
    for (const auto& [name, value] : c.given) {
      set.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    for (const auto& [name, unused] : session) {
      if (!c.given.contains(name)) set.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
    fs::remove(at("latch"));
    const testing::Latch latch(at("latch"));
    const std::string record =
        "env > '" + at("seen").string() + "'; read line < '" + latch.path().string() + "'";
    const auto started = start_elevated(program(), {"-c", record});
    ASSERT_TRUE(started.has_value()) << c.what << ": " << started.error();
    latch.release();
    ::wait(nullptr);
    EXPECT_EQ(read_environment(at("seen")), c.expected) << c.what;
  }
  EXPECT_FALSE(fs::exists(at("ran"))) << "no shell read the values";
}

// The first instance goes on only when the elevated one really runs.
TEST_F(StartElevated, RefusalOrAFailedStartIsAnError) {
  const struct {
    const char* what;
    std::string consent_tool;
    fs::path program;
  } cases[] = {
      {"declined", "exit 126", program()},
      {"not authorised", "exit 127", program()},
      {"program missing", testing::consent_tool_running_the_command(), at("absent")},
  };
  for (const auto& c : cases) {
    write_script(bin() / "pkexec", c.consent_tool);
    EXPECT_EQ(start_elevated(c.program, {"-c", "exit 0"}).error(), "pkexec refused the start")
        << c.what;
  }
}

// Run in a child process: the identity files are made with is the calling thread's.
std::pair<uid_t, gid_t> owner_of_files_made_with(const std::optional<std::string>& pkexec_uid,
                                                 const fs::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (pkexec_uid)
      ::setenv("PKEXEC_UID", pkexec_uid->c_str(), 1);
    else
      ::unsetenv("PKEXEC_UID");
    create_files_as_invoking_user();
    const bool made = ::mkdir((folder / "made").c_str(), 0755) == 0;
    const int fd = ::open((folder / "made" / "file").c_str(), O_CREAT | O_WRONLY, 0644);
    ::_exit(made && fd >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pkexec_uid.value_or("(unset)");
  struct stat folder_status {
  }, file_status{};
  ::stat((folder / "made").c_str(), &folder_status);
  ::stat((folder / "made" / "file").c_str(), &file_status);
  EXPECT_EQ(folder_status.st_uid, file_status.st_uid);
  EXPECT_EQ(folder_status.st_gid, file_status.st_gid);
  fs::remove_all(folder / "made");
  return {file_status.st_uid, file_status.st_gid};
}

// What the elevated instance writes in the user's data folder stays the user's, so their next
// ordinary start can still write it; an id that is not a user's changes nothing.
TEST(CreateFilesAsInvokingUser, NewFilesBelongToTheUserWhoAsked) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs administrator rights";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t user = nobody->pw_uid;
  const gid_t group = nobody->pw_gid;
  TempDir dir;
  const fs::path folder = dir.path() / "data";
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), user, group), 0);
  const struct {
    std::optional<std::string> pkexec_uid;
    std::pair<uid_t, gid_t> owner;
  } cases[] = {
      {std::to_string(user), {user, group}}, {std::nullopt, {0, 0}}, {"0", {0, 0}},  {"", {0, 0}},
      {std::to_string(user) + "x", {0, 0}},  {"4294967295", {0, 0}}, {"-1", {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(owner_of_files_made_with(c.pkexec_uid, folder), c.owner)
        << c.pkexec_uid.value_or("(unset)");
  }
}

}  // namespace
}  // namespace korvenal
