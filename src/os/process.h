// Child processes: started with an argument vector, an adjusted environment, a pipe on
// standard input and standard output and error in one file; they never outlive the program.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvenal::os {

// A file opened for writing, emptied, that a child's standard output and standard error
// share: one open file, the second stream through a duplicate, so both write at one position.
class OutputFile {
 public:
  OutputFile() = default;
  explicit OutputFile(int fd) : fd_(fd) {}
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();

  int native() const { return fd_; }
  // A second handle on the same open file; fails with the OS error text.
  std::expected<OutputFile, std::string> duplicate() const;

 private:
  int fd_ = -1;
};

// Creates or truncates the file; fails with the OS error text.
std::expected<OutputFile, std::string> create_output_file(const std::filesystem::path& path);

struct EnvironmentVariable {
  std::string name;
  std::string value;
};

struct SpawnOptions {
  std::filesystem::path program;  // run as given, never searched for
  std::vector<std::string> args;  // after the program name
  // Added to the inherited environment, each replacing an inherited variable of its name.
  std::vector<EnvironmentVariable> environment;
};

// A started child. Ending the program ends the child too, even when the program is killed.
class Process {
 public:
  Process() = default;
  Process(int pid, int stdin_fd) : pid_(pid), stdin_fd_(stdin_fd) {}
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  // A child that was never waited for is reaped in the background once it ends.
  ~Process();

  int id() const { return pid_; }

  // Writes all bytes to the child's standard input and then closes it. Fails with the OS
  // error text, or "failed to write whole buffer" when the pipe takes no more bytes; the pipe
  // is closed either way.
  std::expected<void, std::string> write_stdin_and_close(std::string_view bytes);
  void close_stdin();
  bool stdin_open() const { return stdin_fd_ >= 0; }

  // The exit code once the child has ended (128 + the signal number for a killed child);
  // none while it runs or when the question itself fails.
  std::optional<int> try_wait();
  // Kills the child at once; a child that has ended already is left alone.
  void terminate();
  // Blocks until the child has ended; its exit code, or none when waiting failed.
  std::optional<int> wait();

 private:
  void reset();

  int pid_ = -1;
  int stdin_fd_ = -1;
  std::optional<int> exit_code_;
};

// Starts the child with standard output in `output` and standard error in `errors`, and no
// other descriptor of ours. Fails with the OS error text (a program that cannot be run
// included).
std::expected<Process, std::string> spawn_process(const SpawnOptions& options,
                                                  const OutputFile& output,
                                                  const OutputFile& errors);

}  // namespace korvenal::os
