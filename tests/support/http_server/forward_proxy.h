// A loopback HTTP forward proxy for tests: absolute-URI requests are forwarded and CONNECT
// opens a tunnel, to loopback destinations only (anything else gets 403), and every request
// that reached it is recorded, so a test can prove that traffic went through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http_server/http_server.h"

namespace korvenal::test {

class ForwardProxy {
 public:
  ForwardProxy();
  ~ForwardProxy();
  ForwardProxy(const ForwardProxy&) = delete;
  ForwardProxy& operator=(const ForwardProxy&) = delete;

  std::uint16_t port() const;
  // "http://localhost:<port>": a host name other than the test servers' 127.0.0.1, as a proxy
  // has elsewhere; Wine's WinHTTP takes a proxy named like the server for no proxy at all.
  std::string url() const;

  // Each request head as received: method "CONNECT" with target "127.0.0.1:443", or
  // "GET" with target "http://127.0.0.1:8080/path".
  std::vector<Request> requests() const;
  int request_count() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvenal::test
