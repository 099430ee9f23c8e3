// Hermetic test helpers: a temporary folder removed at the end of its scope, environment
// variables restored at the end of theirs, and small file helpers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvenal::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) a variable; the old value comes back on destruction. On
// Windows an empty value unsets it, as the C runtime there does.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// An executable shell script at path.
void write_script(const std::filesystem::path& path, const std::string& body);

// The lines of a text file, without their line feeds.
std::vector<std::string> read_lines(const std::filesystem::path& path);

// The permission bits of the path (its target for a symbolic link).
std::filesystem::perms permissions_of(const std::filesystem::path& path);

// Whether the tests run under Wine rather than on Windows itself (always false elsewhere).
bool under_wine();

// Linux only (test_env_posix.cpp): descriptor inheritance is checked through /proc.
// A TCP listener on 127.0.0.1 opened the way a library that forgets close-on-exec opens one, so
// a child inherits it unless the spawn path keeps it out.
class InheritableListener {
 public:
  InheritableListener();
  ~InheritableListener();
  InheritableListener(const InheritableListener&) = delete;
  InheritableListener& operator=(const InheritableListener&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

// A shell command that exits with 0 when the shell running it holds no descriptor fd.
std::string descriptor_absent_command(int fd);

// Linux only: the process's file-creation mask for the scope, so a test of the modes the program
// asks for does not depend on the mask it was started with.
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  unsigned old_;
};

// A FIFO that holds whoever opens it for reading until release() writes to it; release()
// itself waits until a reader has opened it, so all the reader did before is done.
class Latch {
 public:
  explicit Latch(std::filesystem::path path);
  void release() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Bodies of a stand-in "pkexec". The first clears the environment as the real one does,
// setting only PKEXEC_UID, and runs the command it was given. The second stands for a start
// whose program must not really run: it leaves running, until the latch is released, a process
// under the program's path (the first argument after the environment program and its
// NAME=VALUE items), with the arguments it was given replaced by the latch's path.
std::string consent_tool_running_the_command();
std::string consent_tool_holding_the_program(const Latch& latch);

}  // namespace korvenal::testing
