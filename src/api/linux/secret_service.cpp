// The credential store on Linux: the Secret Service (GNOME Keyring, KeePassXC...) through
// libsecret, one item per service and account in the default collection.
#include <libsecret/secret.h>

#include "api/session_store.h"

namespace korvenal {
namespace {

// The schema is a function-local static, so the pointer handed to libsecret stays valid for the
// whole run. With SECRET_SCHEMA_NONE the schema name takes part in matching together with the
// attributes, so renaming the schema or an attribute makes items stored earlier impossible to
// find.
const SecretSchema* schema() {
  static const SecretSchema value = {"com.korvenal.desktop.Credential",
                                     SECRET_SCHEMA_NONE,
                                     {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                     0,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
  return &value;
}

// Takes ownership of a GError and gives its message.
std::string take_error(GError* error) {
  // The message belongs to the GError, so it is copied before g_error_free releases it. The error
  // itself must not be null.
  std::string message = error->message != nullptr ? error->message : "secret service error";
  g_error_free(error);
  return message;
}

// Holds no state of its own. The views are copied into std::string because libsecret reads
// NUL-terminated text, and the attribute list in each call must end with nullptr. The _sync calls
// block the calling thread until the service answers.
class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                              std::string_view account) override {
    const std::string s(service), a(account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.c_str(),
                                                "account", a.c_str(), nullptr);
    // A null secret can mean a failure or a missing item, so the error has to be checked first.
    if (error != nullptr) return std::unexpected(take_error(error));
    if (secret == nullptr) return std::optional<std::string>{};
    // The buffer is libsecret's and must go back through secret_password_free, so the value is
    // copied out before that.
    std::string value(secret);
    secret_password_free(secret);
    return std::optional<std::string>{std::move(value)};
  }

  std::expected<void, std::string> write(std::string_view service, std::string_view account,
                                         std::string_view secret) override {
    const std::string s(service), a(account), value(secret);
    // The label is what keyring tools display, for example "Korvenal session"; lookups go by the
    // attributes instead.
    const std::string label = s + " " + a;
    GError* error = nullptr;
    // An item that already has the same attributes is updated, so repeated writes do not pile up.
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                               nullptr, &error, "service", s.c_str(), "account", a.c_str(),
                               nullptr);
    if (error != nullptr) return std::unexpected(take_error(error));
    return {};
  }

  std::expected<void, std::string> remove(std::string_view service,
                                          std::string_view account) override {
    const std::string s(service), a(account);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account",
                               a.c_str(), nullptr);
    // The call also returns false when nothing matched, so success is judged by the error alone
    // and a missing item counts as removed.
    if (error != nullptr) return std::unexpected(take_error(error));
    return {};
  }
};

}  // namespace

// Does not contact the service. If none is running, the first read, write or remove reports it.
std::expected<std::shared_ptr<CredentialStore>, std::string> platform_credential_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace korvenal
