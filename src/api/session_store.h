// The stored service session: one secret in the platform's credential store, service
// "Korvenal", account "session", kept so that a restart finds the user still signed in.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvenal {

inline constexpr const char* kSessionService = "Korvenal";
inline constexpr const char* kSessionAccount = "session";

// A credential store holding secrets by service and account name.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret, none when there is no such credential, or the store's error.
  virtual std::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                                      std::string_view account) = 0;
  virtual std::expected<void, std::string> write(std::string_view service, std::string_view account,
                                                 std::string_view secret) = 0;
  virtual std::expected<void, std::string> remove(std::string_view service,
                                                  std::string_view account) = 0;
};

// The handle of the session's credential.
class SessionEntry {
 public:
  explicit SessionEntry(std::shared_ptr<CredentialStore> store) : store_(std::move(store)) {}

  std::expected<std::optional<std::string>, std::string> secret() const;
  std::expected<void, std::string> set_secret(std::string_view secret) const;
  std::expected<void, std::string> remove() const;

 private:
  std::shared_ptr<CredentialStore> store_;
};

// The entry in the store in use, or the store's error.
std::expected<SessionEntry, std::string> session_entry();

// Deletes the stored session; every error is dropped (a missing credential included).
void delete_session();

// The session a start begins with: a non-empty stored secret; any error gives none.
std::optional<std::string> read_stored_session();

// The platform's store (the Credential Manager on Windows, the Secret Service on Linux), or
// why it cannot be used.
std::expected<std::shared_ptr<CredentialStore>, std::string> platform_credential_store();

// Replaces the store that session_entry uses (tests); nullptr goes back to the platform's.
void use_credential_store(std::shared_ptr<CredentialStore> store);

}  // namespace korvenal
