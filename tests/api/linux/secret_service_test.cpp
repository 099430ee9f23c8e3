// The session in a real Secret Service: the private keyring session of with_keyring.sh, or
// none reachable at all.
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/session_store.h"
#include "test_env.h"

namespace korvenal {
namespace {

TEST(SecretService, KeepsTheSessionAcrossEntries) {
  if (std::getenv("KORVENAL_SECRET_SERVICE_TEST") == nullptr) {
    GTEST_SKIP() << "needs the private keyring session of with_keyring.sh";
  }
  ASSERT_EQ(read_stored_session(), std::nullopt);
  auto written = session_entry()->set_secret("sid-ü-1");
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(read_stored_session(), "sid-ü-1");
  ASSERT_TRUE(session_entry()->set_secret("sid-2").has_value());
  EXPECT_EQ(read_stored_session(), "sid-2");
  ASSERT_TRUE(session_entry()->remove().has_value());
  EXPECT_EQ(read_stored_session(), std::nullopt);
}

TEST(SecretService, DeleteSessionRemovesTheCredential) {
  if (std::getenv("KORVENAL_SECRET_SERVICE_TEST") == nullptr) {
    GTEST_SKIP() << "needs the private keyring session of with_keyring.sh";
  }
  ASSERT_TRUE(session_entry()->set_secret("sid-3").has_value());
  delete_session();
  EXPECT_EQ(read_stored_session(), std::nullopt);
  delete_session();  // a missing credential is no error
  EXPECT_EQ(read_stored_session(), std::nullopt);
}

TEST(UnreachableSecretService, GivesNoSession) {
  // A bus address that nothing listens on: the store cannot be reached.
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvenal-bus");
  EXPECT_EQ(read_stored_session(), std::nullopt);
  delete_session();  // dropped, not thrown or reported
  // A write says why it failed, for the log line of a session that cannot be kept.
  const auto written = session_entry()->set_secret("sid-4");
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(written.error().empty());
}

}  // namespace
}  // namespace korvenal
