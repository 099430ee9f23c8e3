// A loopback HTTPS peer with a freshly made self-signed certificate that nothing trusts:
// a client that verifies certificates must refuse it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korvenal::test {

class UntrustedTlsServer {
 public:
  UntrustedTlsServer();
  ~UntrustedTlsServer();
  UntrustedTlsServer(const UntrustedTlsServer&) = delete;
  UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;

  std::uint16_t port() const;
  std::string url(std::string_view path = "/") const;  // "https://127.0.0.1:<port>" and path

  int connection_count() const;
  // Handshakes that completed; a verifying client aborts before that.
  int handshake_count() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvenal::test
