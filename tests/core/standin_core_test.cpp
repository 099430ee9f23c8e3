// The stand-in core's own inbounds, which later tests and development runs rely on.
#include <gtest/gtest.h>

#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <string>
#include <thread>

#include "core/process.h"
#include "core/traffic.h"
#include "core_fixture.h"
#include "http_server/http_server.h"
#include "os/process.h"

namespace korvenal {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

class StandInCore : public test::CoreFixture {
 protected:
  // The base has to run first, since it makes the folder the core's log goes into. Failing to get
  // ports throws here and fails the test.
  void SetUp() override {
    CoreFixture::SetUp();
    const auto ports = take_core_ports().value();
    http_ = ports[0];
    socks_ = ports[1];
    metrics_ = ports[2];
  }
  // The process is ended and waited for before the base deletes the folder that holds its log.
  // core_ is empty when run_core was not called or failed early.
  void TearDown() override {
    if (core_) {
      core_->terminate();
      core_->wait();
    }
    CoreFixture::TearDown();
  }

  // Returns void because the ASSERT macros used in it require that. The core is ready for
  // connections when it returns without a failure.
  void run_core() {
    // The proxy outbound has a tag of its own choosing, so that traffic counted for it cannot
    // depend on the tag being "proxy".
    const nlohmann::json config = {
        {"inbounds",
         {{{"protocol", "socks"}, {"port", socks_}}, {{"protocol", "http"}, {"port", http_}}}},
        {"outbounds", {{{"tag", "my-proxy"}, {"protocol", "vless"}}, {{"tag", "direct"}}}},
        {"metrics", {{"listen", "127.0.0.1:" + std::to_string(metrics_)}}}};
    auto out = os::create_output_file(root_ / "core.log");
    ASSERT_TRUE(out.has_value());
    // "stdin:" makes the core read its configuration from the pipe, which is why it has to be
    // written and closed before waiting for the port. Standard output and error share one log.
    auto core = os::spawn_process(
        {KORVENAL_STANDIN_CORE, {"run", "-format", "json", "-c", "stdin:"}, {}}, *out, *out);
    ASSERT_TRUE(core.has_value()) << core.error();
    ASSERT_TRUE(core->write_stdin_and_close(config.dump()).has_value());
    core_ = std::move(*core);
    bool listening = false;
    // Tries up to 100 times with 20 ms between attempts, about two seconds. The assignment inside
    // the condition keeps the last result for the check below.
    for (int i = 0; i < 100 && !(listening = test::loopback_accepts(http_)); ++i)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(listening) << korvenal::testing::read_file(root_ / "core.log");
  }

  tcp::socket connect(std::uint16_t port) {
    tcp::socket socket(context_);
    socket.connect({asio::ip::address_v4::loopback(), port});
    return socket;
  }

  // Reads until the other side closes, so the error that ends the loop is expected and ignored.
  // Bytes already taken from the socket can be passed in and stay in front.
  static std::string read_all(tcp::socket& socket, std::string data = {}) {
    asio::error_code error;
    asio::read(socket, asio::dynamic_buffer(data), error);
    return data;
  }

  std::string get_through_socks(const std::string& request_address) {
    auto socket = connect(socks_);
    // SOCKS version 5, one method offered, no authentication. The explicit length is needed
    // because the literal contains a zero byte, where a plain string would end.
    asio::write(socket, asio::buffer(std::string("\x05\x01\x00", 3)));
    std::string reply(2, '\0');
    asio::read(socket, asio::buffer(reply));
    EXPECT_EQ(reply, std::string("\x05\x00", 2));
    const std::uint16_t port = origin_.port();
    // A connect request: version, command, reserved byte, then the address with its type in front
    // and the port with its high byte first. Port 8080, 0x1f90, would be sent as 1f 90.
    asio::write(socket, asio::buffer(std::string("\x05\x01\x00", 3) + request_address +
                                     std::string{static_cast<char>(port >> 8),
                                                 static_cast<char>(port & 0xff)}));
    // Four header bytes, four for an IPv4 address and two for the port. Reading exactly ten leaves
    // the tunnelled answer on the socket; the second byte is zero when the request is granted.
    std::string granted(10, '\0');
    asio::read(socket, asio::buffer(granted));
    EXPECT_EQ(granted[1], '\0');
    asio::write(
        socket,
        asio::buffer(std::string("GET /socks HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")));
    return read_all(socket);
  }

  std::uint16_t http_ = 0, socks_ = 0, metrics_ = 0;
  asio::io_context context_;
  std::optional<os::Process> core_;
  // Echoes the request target in the body, so a client can tell from the answer which path the
  // origin saw.
  test::HttpServer origin_{[](const test::Request& request) {
    test::Reply reply;
    reply.body = "hello " + request.target;
    return reply;
  }};
};

TEST_F(StandInCore, AbsoluteUriRequestIsForwardedInOriginForm) {
  run_core();
  auto socket = connect(http_);
  // The client sends the full URL, as it does to a proxy, but the origin has to see only the path
  // and query, without the Proxy-Connection field meant for the proxy alone.
  asio::write(socket, asio::buffer("GET " + origin_.url("/plain?q=1") +
                                   " HTTP/1.1\r\nHost: x\r\nProxy-Connection: keep-alive\r\n\r\n"));
  EXPECT_TRUE(read_all(socket).ends_with("hello /plain?q=1"));
  ASSERT_EQ(origin_.requests().size(), 1u);
  EXPECT_EQ(test::header_of(origin_.requests()[0].headers, "proxy-connection"), std::nullopt);
  // Counted under the first proxy outbound's tag.
  const auto counted = test::run_async(read_core_traffic(metrics_));
  EXPECT_GT(counted.up, 0u);
  EXPECT_GT(counted.down, 0u);
}

TEST_F(StandInCore, OriginFormRequestIsForwardedToItsHostField) {
  run_core();
  auto socket = connect(http_);
  const auto host = "127.0.0.1:" + std::to_string(origin_.port());
  asio::write(socket, asio::buffer("GET /plain?q=1 HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
  EXPECT_TRUE(read_all(socket).ends_with("hello /plain?q=1"));
  ASSERT_EQ(origin_.requests().size(), 1u);
  EXPECT_EQ(origin_.requests()[0].target, "/plain?q=1");
}

TEST_F(StandInCore, RequestWithoutAnOriginIsRefused) {
  run_core();
  // No Host field, an empty one, and a scheme other than http, which is refused even though a
  // usable Host is present.
  for (const std::string head :
       {"GET /plain HTTP/1.1\r\n\r\n", "GET /plain HTTP/1.1\r\nHost:\r\n\r\n",
        "GET ftp://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}) {
    auto socket = connect(http_);
    asio::write(socket, asio::buffer(head));
    EXPECT_TRUE(read_all(socket).starts_with("HTTP/1.1 400 ")) << head;
  }
  EXPECT_EQ(origin_.request_count(), 0);
}

TEST_F(StandInCore, ConnectTunnelReachesTheTarget) {
  run_core();
  auto socket = connect(http_);
  const auto target = "127.0.0.1:" + std::to_string(origin_.port());
  asio::write(socket,
              asio::buffer("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
  // read_until may take in more than the header block, so the same string is handed on to read_all
  // below and nothing read early is lost.
  std::string head;
  asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head;
  asio::write(
      socket,
      asio::buffer(std::string("GET /inside HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")));
  EXPECT_TRUE(read_all(socket, head).ends_with("hello /inside"));
}

TEST_F(StandInCore, SocksConnectByAddressAndByName) {
  run_core();
  // Address type 1 is followed by four raw bytes, type 3 by a length byte and the name; 9 is the
  // length of the text given there.
  EXPECT_TRUE(get_through_socks(std::string("\x01\x7f\x00\x00\x01", 5)).ends_with("hello /socks"));
  EXPECT_TRUE(
      get_through_socks(std::string("\x03\x09", 2) + "127.0.0.1").ends_with("hello /socks"));
}

TEST_F(StandInCore, NoForwardClosesConnectionsUnanswered) {
  // Has to come before run_core, because the core gets its switches from the environment it is
  // started with.
  tell_core("no-forward");
  run_core();
  auto socket = connect(http_);
  asio::write(socket, asio::buffer("GET " + origin_.url("/") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(read_all(socket), "");
  EXPECT_EQ(origin_.request_count(), 0);
}

}  // namespace
}  // namespace korvenal
