/*
 * Sets up processes, descriptors and the environment for tests through POSIX calls. The listener
 * and umask objects change process state when built and undo it in their destructors. The script
 * builders return shell text, and a Latch's FIFO ties a script to the test: its reader blocks
 * until release() writes.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "test_env.h"
#include "test_env_platform.h"

namespace korvenal::testing {

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

bool under_wine() {
  return false;
}

// Opened without SOCK_CLOEXEC, so a child started meanwhile holds the descriptor too.
InheritableListener::InheritableListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 1) != 0) {
    throw std::runtime_error("cannot open a loopback listener");
  }
}

InheritableListener::~InheritableListener() {
  ::close(fd_);
}

std::string descriptor_absent_command(int fd) {
  return "test ! -e /proc/$$/fd/" + std::to_string(fd);
}

ScopedUmask::ScopedUmask(unsigned mask) : old_(::umask(static_cast<mode_t>(mask))) {}

ScopedUmask::~ScopedUmask() {
  ::umask(static_cast<mode_t>(old_));
}

Latch::Latch(std::filesystem::path path) : path_(std::move(path)) {
  if (::mkfifo(path_.c_str(), 0666) != 0) throw std::runtime_error("cannot make " + path_.string());
}

void Latch::release() const {
  std::ofstream(path_) << "\n";
}

std::string consent_tool_running_the_command() {
  return "exec env -i PKEXEC_UID=\"$(id -u)\" \"$@\"";
}

// The loop skips NAME=value arguments: from "x A=1 /bin/p", bash gets /bin/p as $0 and cat runs
// under that name.
std::string consent_tool_holding_the_program(const Latch& latch) {
  return "shift\n"
         "while [ \"${1#*=}\" != \"$1\" ]; do shift; done\n"
         "exec bash -c 'exec -a \"$0\" cat \"$1\" > /dev/null' \"$1\" '" +
         latch.path().string() + "'";
}

}  // namespace korvenal::testing
