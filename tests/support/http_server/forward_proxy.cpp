/*
 * Reads one request per client connection, records it, and either refuses it or connects to its
 * destination and copies bytes both ways until one side ends. CONNECT and absolute targets differ
 * in how the destination is found and in what is sent before the copying: a 200 to the client, or
 * the rewritten request to the destination. Connection handlers and the public readers share the
 * request list under one mutex.
 */
#include "http_server/forward_proxy.h"

#include <mutex>

#include "http_server/wire.h"
#include "socket_api.h"
#include "util/text.h"

namespace korvenal::test {
namespace {

constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kBadGateway =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Copies bytes both ways until either side closes.
void relay(int a, int b) {
  const int sockets[2] = {a, b};
  wire::PollEntry fds[2] = {wire::poll_entry(a, POLLIN), wire::poll_entry(b, POLLIN)};
  char chunk[16384];
  for (;;) {
    if (wire::poll_sockets(fds, 2, -1) < 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors go to recv too, which then reports the end; skipping them would make
      // the loop spin.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const auto got = recv(sockets[i], chunk, sizeof chunk, 0);
      // The end of one direction ends both, so a half-closed connection is not kept going.
      if (got <= 0 || !wire::send_all(sockets[1 - i], {chunk, static_cast<std::size_t>(got)}))
        return;
    }
  }
}

// "http://host:port/path?q" into the destination and the origin-form target "/path?q".
std::optional<std::pair<wire::HostPort, std::string>> split_absolute(std::string_view target) {
  constexpr std::string_view scheme = "http://";
  if (!target.starts_with(scheme)) return std::nullopt;
  target.remove_prefix(scheme.size());
  const auto path_at = target.find_first_of("/?");
  auto destination = wire::split_host_port(target.substr(0, path_at), 80);
  if (!destination) return std::nullopt;
  std::string path = path_at == std::string_view::npos ? "/" : std::string(target.substr(path_at));
  if (path.starts_with('?')) path.insert(0, "/");
  return std::pair{*destination, std::move(path)};
}

// The request as the destination gets it: origin-form, hop-by-hop headers dropped, and one
// request per connection so the relay ends when the destination has answered.
std::string origin_request(const Request& request, const std::string& path) {
  std::string out = request.method + " " + path + " " + request.version + "\r\n";
  for (const auto& [name, value] : request.headers) {
    const std::string lowered = ascii_lower(name);
    if (lowered == "proxy-connection" || lowered == "connection") continue;
    out += name + ": " + value + "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  out += request.body;
  return out;
}

}  // namespace

struct ForwardProxy::State {
  mutable std::mutex mutex;
  std::vector<Request> requests;
  wire::Acceptor acceptor;  // last: stops before the rest goes

  // The acceptor is also built last, so the mutex and the list exist before a connection can reach
  // serve.
  State() : acceptor([this](int fd) { serve(fd); }) {}

  void serve(int client) {
    // Keeps bytes that arrived behind the request, such as a TLS greeting sent right after
    // CONNECT. They must go upstream before the relay starts, or the tunnel would lose them.
    std::string buffer;
    const auto request = wire::read_request(client, buffer);
    if (!request) return;
    {
      std::lock_guard lock(mutex);
      // Recorded before any check, so refused requests count as well.
      requests.push_back(*request);
    }
    std::optional<wire::HostPort> destination;
    std::string forwarded;
    if (request->method == "CONNECT") {
      destination = wire::split_host_port(request->target, std::nullopt);
    } else if (auto absolute = split_absolute(request->target)) {
      destination = absolute->first;
      forwarded = origin_request(*request, absolute->second);
    }
    if (!destination || !wire::is_loopback_host(destination->host)) {
      wire::send_all(client, kForbidden);
      return;
    }
    const int upstream = wire::connect_loopback(destination->host, destination->port);
    if (upstream < 0) {
      wire::send_all(client, kBadGateway);
      return;
    }
    // From here on every path must reach close_tracked below, so a failed send skips the relay
    // instead of returning.
    acceptor.track(upstream);
    const bool ready = request->method == "CONNECT"
                           ? wire::send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")
                           : wire::send_all(upstream, forwarded);
    if (ready && wire::send_all(upstream, buffer)) relay(client, upstream);
    acceptor.close_tracked(upstream);
  }
};

ForwardProxy::ForwardProxy() : state_(std::make_unique<State>()) {}

ForwardProxy::~ForwardProxy() {
  // Stopped while the state is still whole, since running handlers use it.
  state_->acceptor.stop();
}

std::uint16_t ForwardProxy::port() const {
  return state_->acceptor.port();
}

std::string ForwardProxy::url() const {
  return "http://localhost:" + std::to_string(port());
}

std::vector<Request> ForwardProxy::requests() const {
  std::lock_guard lock(state_->mutex);
  // A copy made under the lock, so the caller can walk it while new requests arrive.
  return state_->requests;
}

int ForwardProxy::request_count() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(state_->requests.size());
}

}  // namespace korvenal::test
