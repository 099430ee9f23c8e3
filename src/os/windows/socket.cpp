/*
 * Finds an unused loopback TCP port through a short-lived Winsock listener, starting the library
 * first, and makes handles non-inheritable. Winsock errors become text through
 * last_socket_error_text(), while the handle call uses the general last error.
 */
#include "os/socket.h"

#include <winsock2.h>
// After winsock2.h, or it brings in the old winsock.h.
#include <windows.h>

#include "os/error.h"

namespace korvenal::os {
namespace {

constexpr int kBacklog = 128;

std::string last_socket_error_text() {
  return os_error_text(::WSAGetLastError());
}

// Sockets need the library started once per program; it stays started until the end.
std::expected<void, std::string> start_sockets() {
  // The static runs WSAStartup() once, even with several threads arriving together. Its result is
  // kept, so a failed start is reported again on each later call and not retried.
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) return std::unexpected(os_error_text(started));
  return {};
}

}  // namespace

std::expected<void, std::string> keep_from_children(NativeHandle handle) {
  // The mask names just the inherit flag and the value 0 clears it; other flags of the handle stay
  // as they are.
  if (!::SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0)) {
    return std::unexpected(os_error_text(last_os_error()));
  }
  return {};
}

std::expected<std::uint16_t, std::string> free_loopback_port() {
  if (auto started = start_sockets(); !started) return std::unexpected(started.error());
  // Set at creation, the no-inherit flag leaves no moment in which a child started by another
  // thread could inherit the socket.
  const SOCKET listener =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (listener == INVALID_SOCKET) return std::unexpected(last_socket_error_text());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  const bool bound = ::bind(listener, generic, sizeof address) == 0 &&
                     ::listen(listener, kBacklog) == 0 &&
                     ::getsockname(listener, generic, &length) == 0;
  // Read before closesocket(), which may replace the last error.
  const auto error = bound ? std::string() : last_socket_error_text();
  ::closesocket(listener);
  if (!bound) return std::unexpected(error);
  return ::ntohs(address.sin_port);
}

}  // namespace korvenal::os
