/*
 * Checks that keep_from_children clears the inherit flag of a real socket, and that it reports a
 * bad handle as an error.
 */
#include "os/socket.h"

#include <gtest/gtest.h>
#include <winsock2.h>
// After winsock2.h, or it brings in the old winsock.h.
#include <windows.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "os/error.h"

namespace korvenal::os {
namespace {

TEST(KeepFromChildren, ASocketLosesItsInheritFlag) {
  asio::io_context context;
  asio::ip::tcp::acceptor acceptor(context, {asio::ip::address_v4::loopback(), 0});
  const SOCKET native = acceptor.native_handle();
  const auto socket = reinterpret_cast<HANDLE>(native);
  // Sets the flag first, so that finding it cleared below proves the call did it, whatever state
  // the socket was created in.
  ASSERT_TRUE(::SetHandleInformation(socket, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
  ASSERT_TRUE(keep_from_children(acceptor.native_handle()).has_value());
  DWORD flags = 0;
  ASSERT_TRUE(::GetHandleInformation(socket, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

TEST(KeepFromChildren, AHandleThatIsNotOpenIsAnOsError) {
  // No handle is expected to be open under this number.
  const auto result = keep_from_children(0x7FFFFFF0);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), os_error_text(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace korvenal::os
