// minisign signatures: reading public keys and signature files, and checking a file's bytes
// against them (Ed25519, over the file's BLAKE2b-512 hash or, in the legacy form, the file).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace korvenal::update {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignKey {
  KeyId id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": signed over BLAKE2b-512 of the file; "Ed": over the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;                      // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// The text of a minisign public-key file: an "untrusted comment:" line, then the base64 key
// line; the last line end may be missing.
std::expected<MinisignKey, std::string> parse_minisign_key_file(std::string_view text);

// The same file, given as the standard base64 of its bytes (the form the configuration holds).
std::expected<MinisignKey, std::string> parse_minisign_key_base64(std::string_view text);

// The text of a ".minisig" file: untrusted comment, signature line, trusted comment, global
// signature line.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Succeeds only when the signature was made by this key over exactly these bytes and its
// trusted comment is the one the key signed.
std::expected<void, std::string> verify_minisign(const MinisignKey& key,
                                                 const MinisignSignature& signature,
                                                 std::string_view bytes);

}  // namespace korvenal::update
