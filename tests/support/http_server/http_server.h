// A loopback HTTP/1.1 server for tests: listens on 127.0.0.1 on a port of the system's choice,
// serves every connection on its own thread and records each request exactly as it arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvenal::test {

// Names as they were written on the wire, in their order, repeats kept.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method{};
  std::string target{};  // exactly as sent: "/path?q" or "http://host/path" through a proxy
  std::string version{};
  Headers headers{};
  std::string body{};  // Content-Length bodies only
};

// The first value of the named header (ASCII case-insensitive), or none.
std::optional<std::string> header_of(const Headers& headers, std::string_view name);

struct Reply {
  int status = 200;
  std::string reason{};  // empty: the standard phrase of the status
  Headers headers{};     // sent as given; Content-Length is added when absent
  std::string body{};
  std::chrono::milliseconds delay{0};  // before anything is sent
  // When set, these bytes are sent instead of an answer, and then the connection closes.
  std::optional<std::string> raw{};
  bool hang_after = false;  // keep the connection open and silent after sending
};

class HttpServer {
 public:
  enum class Mode {
    answer,  // call the handler for every request
    silent,  // accept connections, read nothing, never answer
    close,   // accept connections and close them at once
  };
  using Handler = std::function<Reply(const Request&)>;

  // The handler runs on the connection's thread; it may be called from several at once.
  explicit HttpServer(Handler handler = {}, Mode mode = Mode::answer);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" followed by the path.
  std::string url(std::string_view path = "/") const;

  // Requests handled so far (in Mode::answer), and connections accepted in any mode.
  int request_count() const;
  int connection_count() const;
  // Connections held open (Mode::silent, hang_after) that the client closed.
  int peer_closed_count() const;
  std::vector<Request> requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A loopback port that never accepts and whose queue is already full, so a new connection
// attempt gets no answer at all: for connect time-outs.
class FullBacklog {
 public:
  FullBacklog();
  ~FullBacklog();
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/") const;

 private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace korvenal::test
