// An in-memory credential store that can be told to fail every call, for tests.
#pragma once

#include <map>
#include <string>

#include "api/session_store.h"

namespace korvenal::testing {

// Keeps secrets in a map under one key built from service and account, and hands back copies. Each
// operation checks the broken switch first, so a failing write or remove leaves the map as it was
// and earlier secrets can be read again once the switch is cleared. Nothing here locks, so calls
// must not overlap.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                              std::string_view account) override {
    if (broken) return std::unexpected(std::string("store unreachable"));
    auto it = secrets.find(key(service, account));
    // Not found is a success with no value, distinct from the error a broken store gives.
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
    // Erasing an absent key does nothing, so removing twice succeeds.
    secrets.erase(key(service, account));
    return {};
  }

  static std::string key(std::string_view service, std::string_view account) {
    return std::string(service) + "/" + std::string(account);
  }

  bool broken = false;
  std::map<std::string, std::string> secrets;
};

}  // namespace korvenal::testing
