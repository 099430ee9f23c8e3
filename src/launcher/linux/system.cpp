// Linux: elevation is an effective uid of 0, the data root follows the XDG base directory
// rules, and consent for an elevated start is asked by pkexec.
#include "launcher/system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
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

std::filesystem::path exe_of(pid_t pid) {
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
}

bool has_ended(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) != 0;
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

// pkexec asks for consent and then replaces itself with the program, so the start has
// happened once the child runs another executable than the one spawned; pkexec ending
// first means the consent was refused or the start failed.
std::expected<void, std::string> start_elevated(const std::filesystem::path& exe,
                                                const std::vector<std::string>& args) {
  std::vector<std::string> command{exe.string()};
  command.insert(command.end(), args.begin(), args.end());
  auto pid = spawn("pkexec", command, false);
  if (!pid) return std::unexpected(os::os_error_text(pid.error()));
  const auto consent_tool = exe_of(*pid);
  while (!has_ended(*pid)) {
    if (exe_of(*pid) != consent_tool) return {};
    std::this_thread::sleep_for(kElevatedLookPause);
  }
  return std::unexpected(std::string("pkexec refused the start"));
}

}  // namespace korvenal
