// The session in the Credential Manager of the user who runs the tests (Wine's in the test
// run), through the same entry the program uses; a session of that user's is put back after.
#include <windows.h>
// After <windows.h>, which it needs.
#include <gtest/gtest.h>
#include <wincred.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "api/session_store.h"

namespace korvenal {
namespace {

// Must be the name session_entry() stores under, because the helpers below reach the same
// credential without going through the entry.
constexpr wchar_t kTarget[] = L"Korvenal/session";

// CredReadW allocates the credential, and that memory must be released with CredFree, not delete.
struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};

// Returns null for every failure of CredReadW, not only for a missing credential.
std::unique_ptr<CREDENTIALW, CredentialFree> stored_credential() {
  CREDENTIALW* found = nullptr;
  if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &found)) return nullptr;
  return std::unique_ptr<CREDENTIALW, CredentialFree>(found);
}

// The stored bytes as they are, or none without a credential.
std::optional<std::string> stored_blob() {
  const auto credential = stored_credential();
  if (!credential) return std::nullopt;
  // Copied by size, since the blob has no terminator and UTF-16 text holds zero bytes. The copy is
  // made before the credential is freed on return.
  return std::string(reinterpret_cast<const char*>(credential->CredentialBlob),
                     credential->CredentialBlobSize);
}

// Writes the bytes unconverted, so it can put back a saved blob as well as plant one that is not
// UTF-16. The local strings exist because CREDENTIALW takes pointers to non-const data; they must
// live until CredWriteW returns.
bool store_blob(std::string_view bytes) {
  std::wstring target = kTarget;
  std::wstring user = L"session";
  std::string blob(bytes);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  return CredWriteW(&credential, 0);
}

class CredentialManager : public ::testing::Test {
 protected:
  // The session of the user who runs the tests comes back at the end.
  static void SetUpTestSuite() { users_blob = stored_blob(); }
  // Deletes first, so nothing of the tests stays behind when the user had no session.
  static void TearDownTestSuite() {
    delete_session();
    if (users_blob) store_blob(*users_blob);
  }

  // Runs after SetUpTestSuite(), so the user's blob is already saved when the first delete
  // happens.
  void SetUp() override { delete_session(); }
  void TearDown() override { delete_session(); }

  static SessionEntry entry() {
    auto entry = session_entry();
    // ASSERT_TRUE would not compile here, as it returns void from a function that returns a value.
    EXPECT_TRUE(entry.has_value());
    return *entry;
  }

  // Static because each test gets a new fixture object, while this value must last for the whole
  // suite.
  static inline std::optional<std::string> users_blob;
};

TEST_F(CredentialManager, KeepsTheSessionAcrossEntries) {
  auto written = entry().set_secret("sid-ü-1");
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(read_stored_session(), "sid-ü-1");

  ASSERT_TRUE(entry().set_secret("sid-2").has_value());
  EXPECT_EQ(read_stored_session(), "sid-2");

  ASSERT_TRUE(entry().remove().has_value());
  EXPECT_EQ(read_stored_session(), std::nullopt);
  EXPECT_EQ(stored_credential(), nullptr);
}

TEST_F(CredentialManager, IsAGenericCredentialOfThisMachineHoldingUtf16) {
  ASSERT_TRUE(entry().set_secret("sid-ü-1").has_value());

  const auto credential = stored_credential();
  ASSERT_NE(credential, nullptr);
  EXPECT_EQ(credential->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_STREQ(credential->UserName, L"session");
  const std::wstring expected = L"sid-ü-1";
  // The text has 7 UTF-16 units, so 14 bytes; in UTF-8 it would be 8. A wrong size stops the test
  // before memcmp could read past the blob.
  ASSERT_EQ(credential->CredentialBlobSize, expected.size() * sizeof(wchar_t));
  EXPECT_EQ(std::memcmp(credential->CredentialBlob, expected.data(), expected.size() * 2), 0);
}

// The outer result tells of an error, the inner optional whether a secret exists; a missing one is
// success without a value, and removing it succeeds too.
TEST_F(CredentialManager, MissingSessionIsNoSessionAndNoError) {
  const auto secret = entry().secret();
  ASSERT_TRUE(secret.has_value()) << secret.error();
  EXPECT_EQ(*secret, std::nullopt);
  EXPECT_TRUE(entry().remove().has_value());
  EXPECT_EQ(read_stored_session(), std::nullopt);
}

// The entry gives the empty string back as a stored secret; it is read_stored_session() that
// counts it as no session.
TEST_F(CredentialManager, EmptySecretIsNoSession) {
  ASSERT_TRUE(entry().set_secret("").has_value());
  const auto secret = entry().secret();
  ASSERT_TRUE(secret.has_value()) << secret.error();
  EXPECT_EQ(*secret, std::optional<std::string>(""));
  EXPECT_EQ(read_stored_session(), std::nullopt);
}

TEST_F(CredentialManager, SecretOfOddLengthIsAnErrorUntilReplaced) {
  // Three bytes cannot be split into two-byte units. The entry reports that as an error,
  // read_stored_session() shows it as no session, and a new set_secret() overwrites it.
  ASSERT_TRUE(store_blob("sid"));
  const auto secret = entry().secret();
  ASSERT_FALSE(secret.has_value());
  EXPECT_EQ(secret.error(), "the stored secret is not UTF-16 text");
  EXPECT_EQ(read_stored_session(), std::nullopt);

  ASSERT_TRUE(entry().set_secret("sid-3").has_value());
  EXPECT_EQ(read_stored_session(), "sid-3");
}

}  // namespace
}  // namespace korvenal
