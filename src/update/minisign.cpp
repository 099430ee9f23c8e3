#include "update/minisign.h"

#include <gcrypt.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "util/base64.h"

namespace korvenal::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

// Lines ended by "\n" (a "\r" before it is dropped); the last line end may be missing.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::expected<std::string, std::string> decode_line(std::string_view line, std::size_t size,
                                                    std::string_view what) {
  auto bytes = base64_decode_padded(line);
  if (!bytes || bytes->size() != size) {
    return std::unexpected("invalid " + std::string(what) + " line");
  }
  return bytes;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

void init_gcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    // Only public keys are used: no secure memory is needed.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

struct Sexp {
  gcry_sexp_t value = nullptr;
  ~Sexp() { gcry_sexp_release(value); }
};

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key,
                    std::span<const std::uint8_t, 64> signature, std::string_view message) {
  if (message.size() > static_cast<std::size_t>(INT_MAX)) return false;
  init_gcrypt();
  Sexp key, sig, data;
  if (gcry_sexp_build(&key.value, nullptr,
                      "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32,
                      public_key.data()) != 0 ||
      gcry_sexp_build(&sig.value, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(),
                      32, signature.data() + 32) != 0 ||
      gcry_sexp_build(&data.value, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0) {
    return false;
  }
  return gcry_pk_verify(sig.value, data.value, key.value) == 0;
}

std::string blake2b_512(std::string_view bytes) {
  init_gcrypt();
  std::string digest(64, '\0');
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), bytes.data(), bytes.size());
  return digest;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key_file(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected("invalid public key: expected a comment line and a key line");
  }
  auto bytes = decode_line(lines[1], kKeyBytes, "public key");
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->substr(0, 2) != "Ed") return std::unexpected("unsupported public key algorithm");
  MinisignKey key;
  copy_bytes(key.id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.public_key, std::string_view(*bytes).substr(10));
  return key;
}

std::expected<MinisignKey, std::string> parse_minisign_key_base64(std::string_view text) {
  auto file = base64_decode_padded(text);
  if (!file) return std::unexpected("invalid public key: not base64");
  return parse_minisign_key_file(*file);
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected("invalid signature: expected four lines with their comments");
  }
  auto bytes = decode_line(lines[1], kSignatureBytes, "signature");
  if (!bytes) return std::unexpected(bytes.error());
  auto global = decode_line(lines[3], 64, "trusted comment signature");
  if (!global) return std::unexpected(global.error());
  const auto algorithm = bytes->substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") {
    return std::unexpected("unsupported signature algorithm");
  }
  MinisignSignature signature;
  signature.prehashed = algorithm == "ED";
  copy_bytes(signature.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*bytes).substr(10));
  signature.trusted_comment = lines[2].substr(kTrustedPrefix.size());
  copy_bytes(signature.global_signature, *global);
  return signature;
}

std::expected<void, std::string> verify_minisign(const MinisignKey& key,
                                                 const MinisignSignature& signature,
                                                 std::string_view bytes) {
  if (signature.key_id != key.id) {
    return std::unexpected("the signature was made by another key");
  }
  std::string digest;
  std::string_view message = bytes;
  if (signature.prehashed) message = digest = blake2b_512(bytes);
  if (!ed25519_verify(key.public_key, signature.signature, message)) {
    return std::unexpected("signature verification failed");
  }
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  signed_comment += signature.trusted_comment;
  if (!ed25519_verify(key.public_key, signature.global_signature, signed_comment)) {
    return std::unexpected("trusted comment verification failed");
  }
  return {};
}

}  // namespace korvenal::update
