// The few socket calls whose names or flags differ between platforms, for the test peers;
// CMake puts this platform's copy of this header on the include path.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace korvenal::test::wire {

inline constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer is an error, not a signal

// A TCP socket that no child process inherits; -1 on failure.
inline int open_stream_socket(int family, bool nonblocking = false) {
  return socket(family, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
}

// A port left in TIME_WAIT by an earlier run can be bound again at once.
inline void allow_quick_rebind(int fd) {
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

inline std::string socket_error_text() {
  return std::strerror(errno);
}

// For a program that talks through pipes and sockets: a peer that went away is an error
// from write or send, not a signal.
inline void set_up_process_io() {
  std::signal(SIGPIPE, SIG_IGN);
}

inline void close_socket(int fd) {
  close(fd);
}

// Wakes every call blocked on the socket. False: the socket stays open, for its owner to close.
inline bool interrupt_socket(int fd) {
  shutdown(fd, SHUT_RDWR);
  return false;
}

// The next connection, kept from children; -1 once the listener is shut down.
inline int accept_connection(int listen_fd) {
  for (;;) {
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0 || (errno != EINTR && errno != ECONNABORTED)) return fd;
  }
}

inline bool interrupted() {
  return errno == EINTR;
}

using PollEntry = pollfd;

inline PollEntry poll_entry(int fd, short events) {
  return {fd, events, 0};
}

inline int poll_sockets(PollEntry* entries, int count, int timeout_ms) {
  return poll(entries, static_cast<nfds_t>(count), timeout_ms);
}

}  // namespace korvenal::test::wire
