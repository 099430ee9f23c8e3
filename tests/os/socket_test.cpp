/*
 * Asks for a free loopback port and binds it at once, three times over, since a port still held
 * would make the bind fail.
 */
#include "os/socket.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace korvenal::os {
namespace {

TEST(FreeLoopbackPort, ThePortIsReleasedAndBindable) {
  for (int i = 0; i < 3; ++i) {
    const auto port = free_loopback_port();
    ASSERT_TRUE(port.has_value()) << port.error();
    // Binding port 0 succeeds on whatever port the system picks, which would prove nothing.
    ASSERT_NE(*port, 0);
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context);
    asio::error_code error;
    acceptor.open(asio::ip::tcp::v4(), error);
    acceptor.bind({asio::ip::address_v4::loopback(), *port}, error);
    EXPECT_FALSE(error) << "port " << *port << ": " << error.message();
  }
}

}  // namespace
}  // namespace korvenal::os
