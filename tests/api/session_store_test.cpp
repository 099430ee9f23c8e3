/*
 * Checks the stored session against a credential store held in memory. The fixture installs that
 * store for each test, and the tests act through the session functions, then inspect the store's
 * map or mark it broken.
 */
#include "api/session_store.h"

#include <gtest/gtest.h>

#include "memory_credential_store.h"

namespace korvenal {
namespace {

using testing::MemoryCredentialStore;

class StoredSession : public ::testing::Test {
 protected:
  // The initializer of store runs before this body, although it is declared further down, so the
  // store already exists here.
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
  // The credential is still there, so the delete before it did fail and its error was dropped.
  EXPECT_EQ(read_stored_session(), "sid");
}

}  // namespace
}  // namespace korvenal
