// Socket and HTTP/1.1 framing pieces shared by the test server and the test proxy.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http_server/http_server.h"

namespace korvenal::test::wire {

// A listening socket on 127.0.0.1 with a port of the system's choice; -1 on failure.
int listen_loopback(std::uint16_t& port);

// A connected socket to a loopback address ("127.x.x.x", "::1" or "localhost"); -1 for any
// other host or when the connection fails, so nothing a test sends leaves the machine.
int connect_loopback(std::string_view host, std::uint16_t port);
bool is_loopback_host(std::string_view host);

bool send_all(int fd, std::string_view bytes);

// Reads one request (head and Content-Length body) from fd, keeping extra bytes in buffer.
// None on end of stream, a read error, or bytes that are not an HTTP request.
std::optional<Request> read_request(int fd, std::string& buffer);

// "host:port" or "[v6]:port" into its parts; none without a valid port unless one is given.
struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};
std::optional<HostPort> split_host_port(std::string_view authority,
                                        std::optional<std::uint16_t> default_port);

// Accepts on a loopback port and runs `serve` for every connection on its own thread; the
// connection is closed when `serve` returns. Stopping wakes every blocked read and wait.
class Acceptor {
 public:
  using Serve = std::function<void(int fd)>;
  explicit Acceptor(Serve serve);
  ~Acceptor();  // stops
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  void stop();
  std::uint16_t port() const { return port_; }
  int connection_count() const;

  // Sockets opened by `serve` itself (a proxy's upstream) so that stopping wakes them too.
  void track(int fd);
  void close_tracked(int fd);

  // False when the acceptor stopped before the time was up.
  bool wait_unless_stopped(std::chrono::milliseconds time);
  void wait_until_stopped();
  // Keeps a connection open and silent until the peer closes it (true) or the acceptor stops.
  bool hold_until_peer_closes(int fd);

 private:
  void accept_loop();

  Serve serve_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
  std::set<int> open_fds_;
  int connections_ = 0;
  std::vector<std::thread> workers_;
  std::thread thread_;
};

}  // namespace korvenal::test::wire
