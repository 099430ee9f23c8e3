#include "os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>

#include "os/error.h"

extern char** environ;

namespace korvenal::os {
namespace {

// A child asks for SIGKILL when the thread that forked it ends. Forking from this one thread,
// which lives until the program ends, makes that the same as "when the program ends".
class ForkThread {
 public:
  static ForkThread& instance() {
    static ForkThread* keeper = new ForkThread();  // never destroyed: outlives every static
    return *keeper;
  }

  // Blocks until the fork thread has run the job, so a job may capture the caller's locals by
  // reference. An exception in the job comes out of get() here. Called from inside a job, this
  // would wait for itself forever.
  pid_t run(std::function<pid_t()> fork_job) {
    std::packaged_task<pid_t()> task(std::move(fork_job));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push(std::move(task));
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  ForkThread() {
    std::thread([this] { serve(); }).detach();
  }

  [[noreturn]] void serve() {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      auto job = std::move(jobs_.front());
      jobs_.pop();
      // Unlocked before the job runs, so other callers can queue theirs during a fork.
      lock.unlock();
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::queue<std::packaged_task<pid_t()>> jobs_;
};

int descriptor(NativeHandle fd) {
  return static_cast<int>(fd);
}

void close_fd(NativeHandle& fd) {
  if (fd != kNoHandle) ::close(descriptor(fd));
  fd = kNoHandle;
}

std::string last_error_text() {
  return os_error_text(last_os_error());
}

// Everything the child needs, prepared before fork: after it only async-signal-safe calls.
struct ChildPlan {
  std::string program;
  std::vector<std::string> argv_storage;
  std::vector<std::string> env_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

std::string_view variable_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

ChildPlan make_plan(const SpawnOptions& options) {
  ChildPlan plan;
  plan.program = options.program.string();
  plan.argv_storage.push_back(plan.program);
  for (const auto& arg : options.args) plan.argv_storage.push_back(arg);
  // An inherited entry is dropped when a change has its exact name: a change to PATH drops
  // "PATH=/bin" and keeps "PATHX=1". environ may be null, as after clearenv().
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& variable : options.environment)
      replaced |= variable_name(text) == variable.name;
    if (!replaced) plan.env_storage.emplace_back(text);
  }
  for (const auto& variable : options.environment) {
    plan.env_storage.push_back(variable.name + "=" + variable.value);
  }
  // Pointers are taken only now that the storage is complete, since a growing vector moves its
  // strings. Moving the plan keeps them valid; a copy would still point into the original.
  for (auto& arg : plan.argv_storage) plan.argv.push_back(arg.data());
  plan.argv.push_back(nullptr);
  for (auto& entry : plan.env_storage) plan.envp.push_back(entry.data());
  plan.envp.push_back(nullptr);
  return plan;
}

// _exit() skips the exit handlers and stdio buffers copied from the program, which would otherwise
// run and flush here too. errno is saved first because write() may change it.
[[noreturn]] void report_and_exit(int report_fd) {
  const int code = errno;
  (void)!::write(report_fd, &code, sizeof code);
  ::_exit(127);
}

struct ChildStreams {
  int input;
  int output;
  int errors;
  int report;  // the errno of a step that failed before exec
};

// Runs in the child between fork and exec.
[[noreturn]] void exec_child(const ChildPlan& plan, pid_t parent, const ChildStreams& streams) {
  const int report_fd = streams.report;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(report_fd);
  if (::getppid() != parent) ::_exit(127);  // the program ended while this child was forked
  // The signal mask and ignored signals pass through exec, so both are reset before it.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  // Copies made by dup2() have close-on-exec off, so they survive exec. This must come before the
  // closing below, which takes the originals: with the report pipe at 7, descriptors 3 to 6 go,
  // then 8 and up.
  if (::dup2(streams.input, 0) < 0 || ::dup2(streams.output, 1) < 0 ||
      ::dup2(streams.errors, 2) < 0) {
    report_and_exit(report_fd);
  }
  // Nothing else of the program's reaches the child; the report pipe closes itself at exec.
  for (int fd = 3; fd < report_fd; ++fd) ::close(fd);
  ::syscall(SYS_close_range, report_fd + 1, ~0U, 0);
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  report_and_exit(report_fd);
}

// An exit with 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
std::optional<int> exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

}  // namespace

OutputFile::~OutputFile() {
  close_fd(file_);
}

std::expected<OutputFile, std::string> OutputFile::duplicate() const {
  const int copy = ::fcntl(descriptor(file_), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(last_error_text());
  return OutputFile(copy);
}

// A child's output can name what it was given (the core logs its servers): owner-only.
std::expected<OutputFile, std::string> create_output_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_error_text());
  return OutputFile(fd);
}

void Process::reset() {
  close_stdin();
  // A stored exit code means the child is already reaped. Its id may since belong to another
  // process, so it must not be waited for again.
  if (child_ > 0 && !exit_code_) {
    // No zombie left behind: reap it whenever it ends.
    std::thread([pid = id()] { ::waitpid(pid, nullptr, 0); }).detach();
  }
  child_ = kNoHandle;
  exit_code_.reset();
}

int Process::id() const {
  return static_cast<int>(child_);
}

void Process::close_stdin() {
  close_fd(stdin_);
}

std::expected<void, std::string> Process::write_stdin_and_close(std::string_view bytes) {
  // A child that has gone raises SIGPIPE; keep it from this thread and take it back out.
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  std::expected<void, std::string> result;
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor(stdin_), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      result = std::unexpected(last_error_text());
      if (errno == EPIPE) {
        const timespec no_wait{};
        ::sigtimedwait(&pipe_signal, nullptr, &no_wait);
      }
      break;
    }
    if (written == 0) {
      result = std::unexpected(std::string("failed to write whole buffer"));
      break;
    }
    // A pipe may take only part of the bytes: of 100000, a write of 65536 leaves 34464 for the
    // next round.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close_stdin();
  return result;
}

std::optional<int> Process::try_wait() {
  if (exit_code_ || child_ <= 0) return exit_code_;
  int status = 0;
  // waitpid() gives 0 while the child runs and -1 on failure; either way no code is stored and a
  // later call asks again.
  if (::waitpid(id(), &status, WNOHANG) == id()) exit_code_ = exit_code_of(status);
  return exit_code_;
}

void Process::terminate() {
  // The check for a positive id matters: kill() with 0 or -1 signals a whole group or every
  // process it may reach. The killed child still has to be reaped, by wait(), try_wait() or
  // reset().
  if (child_ > 0 && !try_wait()) ::kill(id(), SIGKILL);
}

std::optional<int> Process::wait() {
  if (exit_code_ || child_ <= 0) return exit_code_;
  int status = 0;
  pid_t got = 0;
  do {
    got = ::waitpid(id(), &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got == id()) exit_code_ = exit_code_of(status);
  return exit_code_;
}

std::expected<Process, std::string> spawn_process(const SpawnOptions& options,
                                                  const OutputFile& output,
                                                  const OutputFile& errors) {
  const ChildPlan plan = make_plan(options);
  int stdin_pipe[2];
  if (::pipe2(stdin_pipe, O_CLOEXEC) != 0) return std::unexpected(last_error_text());
  int report_pipe[2];
  if (::pipe2(report_pipe, O_CLOEXEC) != 0) {
    const auto text = last_error_text();
    ::close(stdin_pipe[0]);
    ::close(stdin_pipe[1]);
    return std::unexpected(text);
  }
  const pid_t parent = ::getpid();
  // errno belongs to a thread, so the fork thread copies its value here for the caller.
  int fork_error = 0;
  const pid_t pid = ForkThread::instance().run([&]() -> pid_t {
    const pid_t child = ::fork();
    if (child == 0) {
      exec_child(plan, parent,
                 {stdin_pipe[0], descriptor(output.native()), descriptor(errors.native()),
                  report_pipe[1]});
    }
    if (child < 0) fork_error = errno;
    return child;
  });
  ::close(stdin_pipe[0]);
  ::close(report_pipe[1]);
  if (pid < 0) {
    ::close(stdin_pipe[1]);
    ::close(report_pipe[0]);
    return std::unexpected(os_error_text(fork_error));
  }
  // The report pipe closes at exec; a code on it means the child never got there.
  int child_error = 0;
  // This process's write end is closed above, so read() gives 0 once exec closes the child's copy,
  // or a whole int if a step failed.
  ssize_t got = 0;
  do {
    got = ::read(report_pipe[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(report_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    ::close(stdin_pipe[1]);
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(os_error_text(child_error));
  }
  return Process(pid, stdin_pipe[1]);
}

}  // namespace korvenal::os
