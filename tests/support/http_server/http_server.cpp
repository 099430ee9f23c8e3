/*
 * Serves scripted HTTP replies and records the requests it reads. Each connection runs through
 * serve, which by mode closes it, holds it silent, or loops: read a request, record it, ask the
 * handler, send the reply. Handlers and the public counters share the list and the closed count
 * under one mutex. A separate class fills a listening socket's queue with connections that are
 * never accepted.
 */
#include "http_server/http_server.h"

#include <mutex>

#include "http_server/wire.h"
#include "socket_api.h"
#include "util/http_status.h"
#include "util/text.h"

namespace korvenal::test {
namespace {

bool has_header(const Headers& headers, std::string_view name) {
  return header_of(headers, name).has_value();
}

std::string format_reply(const Reply& reply, bool head_request) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " ";
  // A status without a known phrase leaves the reason empty.
  out += reply.reason.empty() ? http_reason_phrase(reply.status).value_or("") : reply.reason;
  out += "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  // HTTP gives these statuses no body, so no length is added. Others get one even for an empty
  // body, or the client would wait for the connection to close.
  const bool bodiless = reply.status / 100 == 1 || reply.status == 204 || reply.status == 304;
  if (!bodiless && !has_header(reply.headers, "content-length") &&
      !has_header(reply.headers, "transfer-encoding")) {
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  out += "\r\n";
  // A HEAD answer still states the length the body would have had.
  if (!head_request) out += reply.body;
  return out;
}

std::string loopback_url(std::uint16_t port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// Starts a connection to the port; true when the handshake completed within a short while.
bool connect_completes(std::uint16_t port, int& fd) {
  fd = wire::open_stream_socket(AF_INET, true);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
  auto waiting = wire::poll_entry(fd, POLLOUT);
  // The socket turns writable once the handshake is done; no event within 300 ms counts as not
  // completed. The caller must close fd in either case.
  return wire::poll_sockets(&waiting, 1, 300) == 1;
}

bool asks_to_close(const Request& request) {
  const auto connection = header_of(request.headers, "connection");
  // HTTP/1.0 connections end after one answer by default.
  return (connection && ascii_lower(*connection) == "close") || request.version == "HTTP/1.0";
}

}  // namespace

std::optional<std::string> header_of(const Headers& headers, std::string_view name) {
  const std::string wanted = ascii_lower(name);
  for (const auto& [key, value] : headers) {
    if (ascii_lower(key) == wanted) return value;
  }
  return std::nullopt;
}

struct HttpServer::State {
  Handler handler;
  Mode mode;
  mutable std::mutex mutex;
  std::vector<Request> requests;
  int peer_closed = 0;
  // Last, so that it stops (and joins the connection threads) before the rest goes.
  wire::Acceptor acceptor;

  // The acceptor starts last because serve uses the handler, mode and mutex.
  State(Handler handler_in, Mode mode_in)
      : handler(std::move(handler_in)), mode(mode_in), acceptor([this](int fd) { serve(fd); }) {}

  void serve(int fd) {
    if (mode == Mode::close) return;
    if (mode == Mode::silent) return hold(fd);
    // Lives across the loop, so bytes of a following request read early are not lost.
    std::string buffer;
    while (auto request = wire::read_request(fd, buffer)) {
      {
        std::lock_guard lock(mutex);
        // Recorded before the reply goes out, so a client that has its answer is already counted.
        requests.push_back(*request);
      }
      // Without a handler each request gets an empty 200.
      const Reply reply = handler ? handler(*request) : Reply{};
      // A stop during the delay ends the connection with no reply.
      if (reply.delay.count() > 0 && !acceptor.wait_unless_stopped(reply.delay)) return;
      if (!send_reply(fd, reply, request->method == "HEAD")) return;
      // Checked before raw, so raw bytes can also be followed by silence.
      if (reply.hang_after) return hold(fd);
      if (reply.raw || asks_to_close(*request)) return;
    }
  }

  bool send_reply(int fd, const Reply& reply, bool head_request) {
    if (reply.raw) return wire::send_all(fd, *reply.raw);
    const std::string whole = format_reply(reply, head_request);
    // The first blank line ends the head. For "HTTP/1.1 200 OK", "Content-Length: 2" and body "ok"
    // it is found at 34, so the body starts at 38. Sending the two parts separately lets
    // body_delay fall between them.
    const std::size_t body_at = whole.find("\r\n\r\n") + 4;
    if (!wire::send_all(fd, std::string_view(whole).substr(0, body_at))) return false;
    if (reply.body_delay.count() > 0 && !acceptor.wait_unless_stopped(reply.body_delay)) {
      return false;
    }
    return wire::send_all(fd, std::string_view(whole).substr(body_at));
  }

  void hold(int fd) {
    // Only a close by the client is counted; a hold that ends otherwise is not.
    if (!acceptor.hold_until_peer_closes(fd)) return;
    std::lock_guard lock(mutex);
    ++peer_closed;
  }
};

HttpServer::HttpServer(Handler handler, Mode mode)
    : state_(std::make_unique<State>(std::move(handler), mode)) {}

HttpServer::~HttpServer() {
  // Ends the connection handlers while the state they use still exists.
  state_->acceptor.stop();
}

std::uint16_t HttpServer::port() const {
  return state_->acceptor.port();
}

std::string HttpServer::url(std::string_view path) const {
  return loopback_url(port(), path);
}

int HttpServer::request_count() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(state_->requests.size());
}

int HttpServer::connection_count() const {
  return state_->acceptor.connection_count();
}

int HttpServer::peer_closed_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->peer_closed;
}

std::vector<Request> HttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

FullBacklog::FullBacklog() {
  listen_fd_ = wire::open_stream_socket(AF_INET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listen_fd_, 0);
  // The bind asked for port zero, so the port really chosen is read back here.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Connections the kernel completes on its own fill the queue; the first one left hanging
  // shows that it is full.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = -1;
    const bool completed = connect_completes(port_, fd);
    // The unfinished connection is kept as well, so the destructor closes it with the others.
    fillers_.push_back(fd);
    if (!completed) break;
  }
}

FullBacklog::~FullBacklog() {
  for (int fd : fillers_) wire::close_socket(fd);
  wire::close_socket(listen_fd_);
}

std::string FullBacklog::url(std::string_view path) const {
  return loopback_url(port_, path);
}

}  // namespace korvenal::test
