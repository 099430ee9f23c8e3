// Child processes: started with an argument vector, an adjusted environment, a pipe on
// standard input and standard output and error in one file; they never outlive the program.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/handle.h"

namespace korvenal::os {

// A file opened for writing, emptied, that a child's standard output and standard error
// share: one open file, the second stream through a duplicate, so both write at one position.
class OutputFile {
 public:
  OutputFile() = default;
  explicit OutputFile(NativeHandle file) : file_(file) {}
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();

  NativeHandle native() const { return file_; }
  // A second handle on the same open file; fails with the OS error text.
  std::expected<OutputFile, std::string> duplicate() const;

 private:
  NativeHandle file_ = kNoHandle;
};

// Creates (owner-only on Linux) or truncates the file; fails with the OS error text.
std::expected<OutputFile, std::string> create_output_file(const std::filesystem::path& path);

struct EnvironmentVariable {
  std::string name;
  std::string value;
};

struct SpawnOptions {
  std::filesystem::path program;  // run as given, never searched for
  std::vector<std::string> args;  // after the program name
  // Added to the inherited environment, each replacing an inherited variable of its name
  // (names compared as the system does: ignoring case on Windows).
  std::vector<EnvironmentVariable> environment;
};

// A started child. Ending the program ends the child too, even when the program is killed.
class Process {
 public:
  Process() = default;
  // Takes over the child (its process id on Linux, its process handle on Windows) and the write
  // end of its standard input (kNoHandle for none).
  Process(NativeHandle child, NativeHandle stdin_pipe) : child_(child), stdin_(stdin_pipe) {}
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  // A child that was never waited for keeps running (on Linux it is reaped in the background
  // once it ends).
  ~Process();

  // The system's process id.
  int id() const;

  // Writes all bytes to the child's standard input and then closes it. Fails with the OS
  // error text, or "failed to write whole buffer" when the pipe takes no more bytes; the pipe
  // is closed either way.
  std::expected<void, std::string> write_stdin_and_close(std::string_view bytes);
  void close_stdin();
  bool stdin_open() const { return stdin_ != kNoHandle; }

  // The exit code once the child has ended (on Linux 128 + the signal number for a killed child);
  // none while it runs or when the question itself fails.
  std::optional<int> try_wait();
  // Kills the child at once (its exit code on Windows is 1); a child that has ended already is
  // left alone.
  void terminate();
  // Blocks until the child has ended; its exit code, or none when waiting failed.
  std::optional<int> wait();

 private:
  void reset();

  NativeHandle child_ = kNoHandle;
  NativeHandle stdin_ = kNoHandle;
  std::optional<int> exit_code_;
};

// Starts the child with standard output in `output` and standard error in `errors`, and no
// other handle of ours. On Windows it gets no console window and joins a job that the system
// closes, ending the child, when the program ends; a batch file is refused there, as no quoting
// keeps its arguments safe from cmd.exe. Fails with the OS error text (a program that cannot be
// run included).
std::expected<Process, std::string> spawn_process(const SpawnOptions& options,
                                                  const OutputFile& output,
                                                  const OutputFile& errors);

}  // namespace korvenal::os
