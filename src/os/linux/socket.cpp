/*
 * Finds an unused loopback TCP port through a short-lived listener, and marks descriptors
 * close-on-exec.
 */
#include "os/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/error.h"

namespace korvenal::os {
namespace {

constexpr int kBacklog = 128;

std::string last_error_text() {
  return os_error_text(last_os_error());
}

}  // namespace

std::expected<void, std::string> keep_from_children(NativeHandle handle) {
  if (::fcntl(static_cast<int>(handle), F_SETFD, FD_CLOEXEC) != 0)
    return std::unexpected(last_error_text());
  return {};
}

std::expected<std::uint16_t, std::string> free_loopback_port() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return std::unexpected(last_error_text());
  // The port stays zero, which lets bind() pick one; getsockname() then writes the choice back
  // into this same address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  const bool bound = ::bind(listener, generic, sizeof address) == 0 &&
                     ::listen(listener, kBacklog) == 0 &&
                     ::getsockname(listener, generic, &length) == 0;
  // The chain above stops at the first failing step, so errno is that step's. It is read before
  // close(), which may change it.
  const auto error = bound ? std::string() : last_error_text();
  ::close(listener);
  if (!bound) return std::unexpected(error);
  // The port is stored high byte first: 8080 is the bytes 1F 90, which a little-endian machine
  // would read as 36895.
  return ntohs(address.sin_port);
}

}  // namespace korvenal::os
