#include "api/session_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "test_env.h"

namespace korvenal {
namespace {

// An in-memory store that can be told to fail every call.
class MemoryStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                              std::string_view account) override {
    if (broken) return std::unexpected(std::string("store unreachable"));
    auto it = secrets.find(key(service, account));
    if (it == secrets.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  std::expected<void, std::string> write(std::string_view service, std::string_view account,
                                         std::string_view secret) override {
    if (broken) return std::unexpected(std::string("store unreachable"));
    secrets[key(service, account)] = secret;
    return {};
  }
  std::expected<void, std::string> remove(std::string_view service,
                                          std::string_view account) override {
    if (broken) return std::unexpected(std::string("store unreachable"));
    secrets.erase(key(service, account));
    return {};
  }

  static std::string key(std::string_view service, std::string_view account) {
    return std::string(service) + "/" + std::string(account);
  }

  bool broken = false;
  std::map<std::string, std::string> secrets;
};

class StoredSession : public ::testing::Test {
 protected:
  StoredSession() { use_credential_store(store); }
  ~StoredSession() override { use_credential_store(nullptr); }
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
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

TEST(UnreachableSecretService, GivesNoSession) {
  // A bus address that nothing listens on: the store cannot be reached.
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvenal-bus");
  EXPECT_EQ(read_stored_session(), std::nullopt);
}

}  // namespace
}  // namespace korvenal
