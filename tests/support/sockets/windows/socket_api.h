// The few socket calls whose names or flags differ between platforms, for the test peers;
// CMake puts this platform's copy of this header on the include path. Sockets travel as int
// like the POSIX descriptors: Winsock handles are kernel handles, whose values fit in 32 bits.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace korvenal::test::wire {

inline constexpr int kSendFlags = 0;

inline void start_winsock() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// A TCP socket that no child process inherits; -1 on failure.
inline int open_stream_socket(int family, bool nonblocking = false) {
  start_winsock();
  const SOCKET s = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return -1;
  u_long on = nonblocking ? 1 : 0;
  ioctlsocket(s, FIONBIO, &on);
  return static_cast<int>(s);
}

// Windows lets a port in TIME_WAIT be bound again anyway; its SO_REUSEADDR would instead let
// another socket take a port that is in use.
inline void allow_quick_rebind(int) {}

inline std::string socket_error_text() {
  return "socket error " + std::to_string(WSAGetLastError());
}

// Standard streams carry bytes as written, like the POSIX ones: no CR added before LF and no
// end of input at a Ctrl+Z byte. Winsock never raises a signal for a closed peer.
inline void set_up_process_io() {
  start_winsock();
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

inline void close_socket(int fd) {
  closesocket(static_cast<SOCKET>(fd));
}

// Wakes every call blocked on the socket. Only closing it does that here (a shutdown leaves a
// blocked recv waiting), so true: the socket is closed already.
inline bool interrupt_socket(int fd) {
  close_socket(fd);
  return true;
}

// The next connection (sockets accepted from a non-inheritable listener are not inherited
// either); -1 once the listener is shut down.
inline int accept_connection(int listen_fd) {
  for (;;) {
    const SOCKET s = accept(static_cast<SOCKET>(listen_fd), nullptr, nullptr);
    if (s != INVALID_SOCKET) return static_cast<int>(s);
    const int error = WSAGetLastError();
    if (error != WSAEINTR && error != WSAECONNRESET) return -1;
  }
}

inline bool interrupted() {
  return WSAGetLastError() == WSAEINTR;
}

using PollEntry = WSAPOLLFD;

inline PollEntry poll_entry(int fd, short events) {
  return {static_cast<SOCKET>(fd), events, 0};
}

inline int poll_sockets(PollEntry* entries, int count, int timeout_ms) {
  return WSAPoll(entries, static_cast<ULONG>(count), timeout_ms);
}

}  // namespace korvenal::test::wire
