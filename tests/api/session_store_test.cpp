#include "api/session_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "memory_credential_store.h"
#include "test_env.h"

namespace korvenal {
namespace {

using testing::MemoryCredentialStore;

class StoredSession : public ::testing::Test {
 protected:
  StoredSession() { use_credential_store(store); }
  ~StoredSession() override { use_credential_store(nullptr); }
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
};

TEST_F(StoredSession, IsTheKorvenalSessionCredential) {
  ASSERT_TRUE(session_entry()->set_secret("sid-1").has_value());
  EXPECT_EQ(store->secrets, (std::map<std::string, std::string>{{"Korvenal/session", "sid-1"}}));
  EXPECT_EQ(read_stored_session(), "sid-1");
  ASSERT_TRUE(session_entry()->remove().has_value());
  EXPECT_EQ(read_stored_session(), std::nullopt);
}

TEST_F(StoredSession, EmptyOrUnreachableGivesNoSession) {
  store->secrets["Korvenal/session"] = "";
  EXPECT_EQ(read_stored_session(), std::nullopt);
  store->secrets["Korvenal/session"] = "sid";
  store->broken = true;
  EXPECT_EQ(read_stored_session(), std::nullopt);
}

TEST_F(StoredSession, DeleteSessionDropsEveryError) {
  store->secrets["Korvenal/session"] = "sid";
  delete_session();
  EXPECT_TRUE(store->secrets.empty());
  delete_session();  // nothing left to delete
  store->secrets["Korvenal/session"] = "sid";
  store->broken = true;
  delete_session();
  store->broken = false;
  EXPECT_EQ(read_stored_session(), "sid");
}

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
}

}  // namespace
}  // namespace korvenal
