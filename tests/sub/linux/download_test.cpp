// The download cases that need a peer only Linux has here: an HTTPS server (OpenSSL) and the
// system proxy as libcurl reads it, from the environment.
#include <gtest/gtest.h>

#include "download_fixture.h"
#include "http_server/forward_proxy.h"
#include "http_server/http_server.h"
#include "http_server/tls_server.h"

namespace korvenal {
namespace {

using download_tests::body_reply;
using download_tests::download;
using download_tests::Download;
using download_tests::kLink;
using test::HttpServer;
using test::Request;

TEST_F(Download, RefusesAnUntrustedCertificate) {
  test::UntrustedTlsServer server;
  auto error = download(server.url("/sub")).error();
  EXPECT_FALSE(error.starts_with("sub_") || error.empty()) << error;
  EXPECT_EQ(server.handshake_count(), 0);
}

TEST_F(Download, ReachesTheSystemProxyWhenNoneIsGiven) {
  HttpServer server([](const Request&) { return body_reply(kLink); });
  test::ForwardProxy proxy;
  const testing::ScopedEnv http_proxy("http_proxy", proxy.url());
  EXPECT_TRUE(download(server.url()));
  EXPECT_EQ(proxy.request_count(), 1);
}

}  // namespace
}  // namespace korvenal
