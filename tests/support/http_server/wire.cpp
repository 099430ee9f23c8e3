/*
 * Gives test peers loopback-only TCP sockets, a reader for HTTP/1.1 requests and an acceptor that
 * runs a handler on a thread per connection. Received bytes collect in a buffer owned by the
 * caller; read_request cuts one request off its front and leaves the rest for the next call, so a
 * connection must keep the same buffer. The acceptor's threads share the stop flag, the set of
 * open descriptors and the connection count under one mutex. Stopping sets the flag and interrupts
 * the open sockets, then joins the accept thread, then the workers, and closes the listener last.
 */
#include "http_server/wire.h"

#include <charconv>
#include <cstring>

#include "socket_api.h"
#include "util/text.h"

namespace korvenal::test::wire {
namespace {

std::string_view trim_ows(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Appends what the socket has; false at end of stream or on an error.
bool read_more(int fd, std::string& buffer) {
  char chunk[16384];
  for (;;) {
    const auto got = recv(fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
    // Only a negative result leaves an error to ask about; 0 is the end of the stream and must not
    // be retried.
    if (got < 0 && interrupted()) continue;
    return false;
  }
}

// The head comes without its closing blank line, so the last field runs to the end of the text. In
// "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4, "/a".
std::optional<Request> parse_head(std::string_view head) {
  Request request;
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto first = line.find(' ');
  const auto last = line.rfind(' ');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, last - first - 1);
  request.version = line.substr(last + 1);
  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    request.headers.emplace_back(field.substr(0, colon), trim_ows(field.substr(colon + 1)));
  }
  return request;
}

bool ipv4_loopback(std::string_view host) {
  in_addr address{};
  const std::string text(host);
  return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

int listen_loopback(std::uint16_t& port) {
  const int fd = open_stream_socket(AF_INET);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed port lets the system pick one, which is known only after bind; getsockname writes
  // it into the same address.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close_socket(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool is_loopback_host(std::string_view host) {
  return ascii_lower(host) == "localhost" || host == "::1" || ipv4_loopback(host);
}

int connect_loopback(std::string_view host, std::uint16_t port) {
  if (!is_loopback_host(host)) return -1;
  const bool v6 = host == "::1";
  const int fd = open_stream_socket(v6 ? AF_INET6 : AF_INET);
  if (fd < 0) return -1;
  int result = -1;
  if (v6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(port);
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // The name is mapped by hand, so no resolver is asked and "localhost" means IPv4 here.
    const std::string text = ascii_lower(host) == "localhost" ? "127.0.0.1" : std::string(host);
    inet_pton(AF_INET, text.c_str(), &address.sin_addr);
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (result != 0) {
    close_socket(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = send(fd, bytes.data(), static_cast<int>(bytes.size()), kSendFlags);
    if (sent < 0 && interrupted()) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<Request> read_request(int fd, std::string& buffer) {
  std::size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    // A TLS hello or other binary bytes would otherwise wait here for a line end forever.
    if (!buffer.empty() && (buffer[0] < 'A' || buffer[0] > 'Z')) return std::nullopt;
    if (!read_more(fd, buffer)) return std::nullopt;
  }
  auto request = parse_head(std::string_view(buffer).substr(0, head_end));
  // The 4 covers the blank line that ends the head, so the buffer now starts with the body. A head
  // that failed to parse is used up as well.
  buffer.erase(0, head_end + 4);
  if (!request) return std::nullopt;
  std::size_t length = 0;
  if (const auto declared = header_of(request->headers, "content-length")) {
    const auto [end, error] =
        std::from_chars(declared->data(), declared->data() + declared->size(), length);
    // The number must fill the whole value: "12x", an empty value and one too large for size_t are
    // refused. Without the field the length stays 0.
    if (error != std::errc() || end != declared->data() + declared->size()) return std::nullopt;
  }
  while (buffer.size() < length) {
    if (!read_more(fd, buffer)) return std::nullopt;
  }
  // With a length of 5 and 8 bytes buffered, 5 become the body and 3 stay for the next request.
  request->body = buffer.substr(0, length);
  buffer.erase(0, length);
  return request;
}

std::optional<HostPort> split_host_port(std::string_view authority,
                                        std::optional<std::uint16_t> default_port) {
  HostPort result;
  std::string_view port_text;
  // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:8080" gives host
  // "::1" and port text "8080".
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    result.host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    port_text = after.empty() ? "" : after.substr(1);
  } else {
    const auto colon = authority.rfind(':');
    result.host = authority.substr(0, colon);
    port_text = colon == std::string_view::npos ? "" : authority.substr(colon + 1);
  }
  if (port_text.empty()) {
    if (!default_port) return std::nullopt;
    result.port = *default_port;
    return result;
  }
  const auto [end, error] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), result.port);
  // A value above 65535 does not fit the port's type and is an error, as is text after the digits.
  if (error != std::errc() || end != port_text.data() + port_text.size()) return std::nullopt;
  return result;
}

}  // namespace korvenal::test::wire

namespace korvenal::test::wire {

Acceptor::Acceptor(Serve serve) : serve_(std::move(serve)) {
  listen_fd_ = listen_loopback(port_);
  // The port is known before the thread starts. If listening failed there is no thread, and stop()
  // has nothing to join.
  if (listen_fd_ >= 0) thread_ = std::thread([this] { accept_loop(); });
}

Acceptor::~Acceptor() {
  stop();
}

// Must not be called from inside `serve`, since it joins the thread that runs it. A later call,
// such as the destructor's, returns at once.
void Acceptor::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    // Wakes every blocked recv() of the connection threads.
    std::erase_if(open_fds_, [](int fd) { return interrupt_socket(fd); });
  }
  stopped_cv_.notify_all();
  // A connection of our own wakes the blocked accept(), which then sees the stop; shutting the
  // listener down would do on Linux only.
  const int waker = listen_fd_ >= 0 ? connect_loopback("127.0.0.1", port_) : -1;
  // Only the accept thread adds to workers_, so once it has ended the list can be walked without
  // the lock. The lock must be free here, because workers take it in close_tracked().
  if (thread_.joinable()) thread_.join();
  for (auto& worker : workers_) worker.join();
  if (waker >= 0) close_socket(waker);
  if (listen_fd_ >= 0) close_socket(listen_fd_);
}

int Acceptor::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void Acceptor::track(int fd) {
  std::lock_guard lock(mutex_);
  // Covers a socket opened after stop() went through the set. Where interrupting already closed
  // it, it is not inserted, so close_tracked() won't close that number again.
  if (stopped_ && interrupt_socket(fd)) return;
  open_fds_.insert(fd);
}

// Sockets that stop() closed already are no longer in the set.
void Acceptor::close_tracked(int fd) {
  std::lock_guard lock(mutex_);
  // Erasing and closing happen under one lock, so stop() can't interrupt a number that the system
  // has since given to another socket.
  if (open_fds_.erase(fd) != 0) close_socket(fd);
}

bool Acceptor::wait_unless_stopped(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return !stopped_cv_.wait_for(lock, time, [this] { return stopped_; });
}

void Acceptor::wait_until_stopped() {
  std::unique_lock lock(mutex_);
  stopped_cv_.wait(lock, [this] { return stopped_; });
}

bool Acceptor::hold_until_peer_closes(int fd) {
  // Whatever the peer still sends is dropped; the end of its stream (or stop()) ends the wait.
  char discard[4096];
  for (;;) {
    const auto got = recv(fd, discard, sizeof discard, 0);
    if (got == 0 || (got < 0 && !interrupted())) break;
  }
  std::lock_guard lock(mutex_);
  // A peer's close and a stop both end the recv, so the flag tells them apart; if both happened,
  // it counts as a stop.
  return !stopped_;
}

void Acceptor::accept_loop() {
  for (;;) {
    const int fd = accept_connection(listen_fd_);
    // Taken only after accept returns, so a blocked accept never holds up stop(). Checking the
    // flag and inserting under the same lock means a connection is either in the set for stop() to
    // interrupt or dropped here.
    std::lock_guard lock(mutex_);
    if (fd < 0 || stopped_) {
      if (fd >= 0) close_socket(fd);
      return;
    }
    open_fds_.insert(fd);
    ++connections_;
    workers_.emplace_back([this, fd] {
      serve_(fd);
      close_tracked(fd);
    });
  }
}

}  // namespace korvenal::test::wire
