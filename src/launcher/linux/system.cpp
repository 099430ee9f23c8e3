// Linux: elevation is an effective uid of 0, the data root follows the XDG base directory
// rules, and consent for an elevated start is asked by pkexec, which hands the program a
// cleared environment and the asking user's id in PKEXEC_UID.
#include "launcher/system.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>

#include "os/error.h"
#include "os/xdg.h"
#include "util/text.h"

extern char** environ;

namespace korvenal {
namespace {

constexpr auto kElevatedLookPause = std::chrono::milliseconds(100);

std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Starts program (looked up in PATH) with args and none of our descriptors above standard
// error; quiet sends its output to /dev/null.
std::expected<pid_t, int> spawn(const std::string& program, const std::vector<std::string>& args,
                                bool quiet) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  auto argv = argv_of(program, args);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::unexpected(error);
  return pid;
}

std::optional<int> wait_for_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

bool has_ended(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) != 0;
}

// The program that the process runs under, as its first argument names it; readable for a
// process of another user too, unlike its executable's link.
std::string first_argument(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  return first;
}

// Sets the environment for the program it then runs, and takes no shell.
constexpr const char* kEnvironmentProgram = "/usr/bin/env";

std::optional<std::string> folder_text(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return std::nullopt;
  return folder->string();
}

// X's cookie where Xlib looks for this user's: root's home holds none.
std::optional<std::string> x_authority() {
  const auto named = environment_text("XAUTHORITY");
  if (named && std::filesystem::path(*named).is_absolute()) return named;
  const auto home = environment_text("HOME");
  if (!home || !std::filesystem::path(*home).is_absolute()) return std::nullopt;
  return (std::filesystem::path(*home) / ".Xauthority").string();
}

// What the elevated instance needs of this session, all of which pkexec clears: the display,
// the session bus, the runtime folder and this user's data folder (root's home holds another,
// without the key). Folders go only as absolute paths.
std::vector<std::string> session_assignments() {
  const std::pair<const char*, std::optional<std::string>> values[] = {
      {"DISPLAY", environment_text("DISPLAY")},
      {"WAYLAND_DISPLAY", environment_text("WAYLAND_DISPLAY")},
      {"XAUTHORITY", x_authority()},
      {"DBUS_SESSION_BUS_ADDRESS", environment_text("DBUS_SESSION_BUS_ADDRESS")},
      {"XDG_RUNTIME_DIR", folder_text(os::xdg_dir(os::XdgDir::runtime))},
      {"XDG_DATA_HOME", folder_text(os::xdg_dir(os::XdgDir::data))},
  };
  std::vector<std::string> assignments;
  for (const auto& [name, value] : values) {
    if (value && !value->empty()) assignments.push_back(std::string(name) + "=" + *value);
  }
  return assignments;
}

// PKEXEC_UID as pkexec sets it: the decimal id of the user who asked, never root's.
std::optional<uid_t> invoking_user() {
  const auto text = environment_text("PKEXEC_UID");
  if (!text) return std::nullopt;
  std::uint64_t id = 0;
  const char* end = text->data() + text->size();
  const auto read = std::from_chars(text->data(), end, id);
  // (uid_t)-1 means "no user" to the system.
  if (read.ec != std::errc() || read.ptr != end || id == 0 ||
      id >= std::numeric_limits<uid_t>::max()) {
    return std::nullopt;
  }
  return static_cast<uid_t>(id);
}

std::optional<gid_t> primary_group(uid_t user) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return entry.pw_gid;
}

}  // namespace

bool is_elevated() {
  return ::geteuid() == 0;
}

unsigned long current_process_id() {
  return static_cast<unsigned long>(::getpid());
}

std::expected<std::filesystem::path, std::string> current_exe_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(os::os_error_text(error.value()));
  return path;
}

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> user_data_root() {
  return os::xdg_dir(os::XdgDir::data);
}

bool run_program_quietly(const std::string& program, const std::vector<std::string>& args) {
  auto pid = spawn(program, args, true);
  if (!pid) return false;
  return wait_for_exit(*pid) == 0;
}

// pkexec asks for consent and then replaces itself with the environment program, which
// replaces itself with ours, so the start has happened once the child runs under our path;
// the child ending first means the consent was refused (126) or the start failed (127).
std::expected<void, std::string> start_elevated(const std::filesystem::path& exe,
                                                const std::vector<std::string>& args) {
  const std::string program = exe.string();
  // The environment program takes every leading argument that holds "=" for a variable.
  if (program.find('=') != std::string::npos) {
    return std::unexpected("the program's path holds \"=\": " + program);
  }
  std::vector<std::string> command{kEnvironmentProgram};
  const auto assignments = session_assignments();
  command.insert(command.end(), assignments.begin(), assignments.end());
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  auto pid = spawn("pkexec", command, false);
  if (!pid) return std::unexpected(os::os_error_text(pid.error()));
  while (!has_ended(*pid)) {
    if (first_argument(*pid) == program) return {};
    std::this_thread::sleep_for(kElevatedLookPause);
  }
  return std::unexpected(std::string("pkexec refused the start"));
}

// Only the file-system identity becomes the user's: what this instance creates is theirs and
// it opens what they may; its other rights stay, and every program it starts (the core) runs
// as root again. The identity is each thread's own, and new threads inherit it.
void create_files_as_invoking_user() {
  if (::geteuid() != 0) return;
  const auto user = invoking_user();
  if (!user) return;
  if (const auto group = primary_group(*user)) ::setfsgid(*group);
  ::setfsuid(*user);
}

}  // namespace korvenal
