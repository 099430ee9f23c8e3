// The credential store on Windows: the Credential Manager, one generic credential per service
// and account, kept for this user on this machine (not roamed with the profile).
//
// Target name "<service>/<account>" and user name "<account>"; the secret is stored as UTF-16
// little-endian without a terminating NUL, the form Windows' own tools use for the passwords
// of generic credentials.
#include <windows.h>
// After <windows.h>, which it needs.
#include <wincred.h>

#include <cstring>
#include <memory>

#include "api/session_store.h"
#include "os/error.h"
#include "os/windows/wide.h"

namespace korvenal {
namespace {

constexpr char kNotUtf16[] = "the stored secret is not UTF-16 text";

std::wstring target_name(std::string_view service, std::string_view account) {
  return os::wide_from_utf8(std::string(service) + "/" + std::string(account));
}

struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};
using StoredCredential = std::unique_ptr<CREDENTIALW, CredentialFree>;

std::expected<std::string, std::string> secret_of(const CREDENTIALW& credential) {
  if (credential.CredentialBlobSize == 0) return std::string();  // the blob may then be null
  if (credential.CredentialBlobSize % sizeof(wchar_t) != 0) return std::unexpected(kNotUtf16);
  std::wstring wide(credential.CredentialBlobSize / sizeof(wchar_t), L'\0');
  std::memcpy(wide.data(), credential.CredentialBlob, credential.CredentialBlobSize);
  return os::utf8_from_wide(wide);
}

// Callers take the code at once after the failed call, before anything else can change it.
std::string error_text(DWORD code) {
  return os::os_error_text(static_cast<int>(code));
}

class CredentialManagerStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                              std::string_view account) override {
    const std::wstring target = target_name(service, account);
    CREDENTIALW* found = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) return std::optional<std::string>{};
      return std::unexpected(error_text(code));
    }
    const StoredCredential credential(found);
    auto secret = secret_of(*credential);
    if (!secret) return std::unexpected(std::move(secret.error()));
    return std::optional<std::string>{std::move(*secret)};
  }

  // Writing over an existing credential replaces it.
  std::expected<void, std::string> write(std::string_view service, std::string_view account,
                                         std::string_view secret) override {
    std::wstring target = target_name(service, account);
    std::wstring user = os::wide_from_utf8(account);
    std::wstring blob = os::wide_from_utf8(secret);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0)) return std::unexpected(error_text(GetLastError()));
    return {};
  }

  // A credential that is not there counts as removed.
  std::expected<void, std::string> remove(std::string_view service,
                                          std::string_view account) override {
    const std::wstring target = target_name(service, account);
    if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return {};
    return std::unexpected(error_text(code));
  }
};

}  // namespace

std::expected<std::shared_ptr<CredentialStore>, std::string> platform_credential_store() {
  return std::make_shared<CredentialManagerStore>();
}

}  // namespace korvenal
