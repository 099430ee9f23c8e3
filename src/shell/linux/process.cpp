/*
 * Tells the process about itself through /proc, restarts it in place, and runs work on a thread
 * with a chosen stack size. The restart joins the first two helpers: the path of the running
 * program and its original arguments go into one exec. Failures come back as an empty string, a
 * plain return or an error text, depending on the function.
 */
#include "shell/process.h"

#include <linux/close_range.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace korvenal::shell {

std::string current_exe() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::vector<std::string> original_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends in a NUL, so "app\0\0-x\0" gives "app", "" and "-x"; empty arguments are
  // kept.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

// Returns only if the restart failed.
void exec_self() {
  auto args = original_args();
  auto exe = current_exe();
  std::vector<char*> argv;
  // argv borrows the strings' buffers, so args must not change before the exec.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (exe.empty()) return;
  // The new image gets none of our sockets, pipes and files; flagged rather than closed, so a
  // failed exec leaves this process working.
  ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  execv(exe.c_str(), argv.data());
}

// Blocks until fn has finished, which is why the thread can be handed the address of this
// parameter.
std::expected<void, std::string> run_on_thread(std::size_t stack_bytes, std::function<void()> fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int error = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (error == 0) {
    error = pthread_create(
        &thread, &attr,
        +[](void* data) -> void* {
          (*static_cast<std::function<void()>*>(data))();
          return nullptr;
        },
        &fn);
  }
  pthread_attr_destroy(&attr);
  if (error != 0)
    return std::unexpected(std::string("cannot start a thread: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  return {};
}

double ms_since_start() {
  // Field 22 of /proc/self/stat: the start time in clock ticks since boot.
  std::ifstream in("/proc/self/stat");
  std::string stat{std::istreambuf_iterator<char>(in), {}};
  // The name in parentheses may itself hold spaces or ")", so counting starts after the last one,
  // at field 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  // At 100 ticks a second, 250 ticks become 2500 ms.
  double started = std::stod(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6 -
         started;
}

}  // namespace korvenal::shell
