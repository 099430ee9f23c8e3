/*
 * Directs the session's single credential to the store in use. session_entry takes chosen_store
 * when one is set and otherwise asks for the platform's store anew; the SessionEntry it returns
 * forwards to that store under the fixed service and account names.
 */
#include "api/session_store.h"

#include <mutex>

namespace korvenal {
namespace {

std::mutex store_mutex;
std::shared_ptr<CredentialStore> chosen_store;

}  // namespace

std::expected<std::optional<std::string>, std::string> SessionEntry::secret() const {
  return store_->read(kSessionService, kSessionAccount);
}

std::expected<void, std::string> SessionEntry::set_secret(std::string_view secret) const {
  return store_->write(kSessionService, kSessionAccount, secret);
}

std::expected<void, std::string> SessionEntry::remove() const {
  return store_->remove(kSessionService, kSessionAccount);
}

std::expected<SessionEntry, std::string> session_entry() {
  std::shared_ptr<CredentialStore> store;
  {
    // The lock covers just the pointer copy, so slow store calls run outside it. The copy also
    // keeps the store alive if use_credential_store replaces it meanwhile.
    std::lock_guard lock(store_mutex);
    store = chosen_store;
  }
  if (!store) {
    auto platform = platform_credential_store();
    if (!platform) return std::unexpected(platform.error());
    store = *platform;
  }
  return SessionEntry(std::move(store));
}

std::optional<std::string> read_stored_session() {
  auto entry = session_entry();
  if (!entry) return std::nullopt;
  auto secret = entry->secret();
  if (!secret || !*secret || (*secret)->empty()) return std::nullopt;
  return **secret;
}

void delete_session() {
  if (auto entry = session_entry()) (void)entry->remove();
}

void use_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(store_mutex);
  chosen_store = std::move(store);
}

}  // namespace korvenal
