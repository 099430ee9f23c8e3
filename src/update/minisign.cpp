/*
 * Reads minisign public keys and signatures and checks a signature over a block of bytes. Both
 * parsers split the text into lines, decode the base64 ones to an exact size and cut the result
 * into fixed fields. verify_minisign then compares key ids, checks the signature of the bytes and
 * last the one that covers the trusted comment. Both checks go through ed25519_verify, which does
 * the curve arithmetic with libgcrypt. The only shared state is the library's one-time
 * initialization.
 */
#include "update/minisign.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "util/base64.h"

namespace korvenal::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two bytes of algorithm, eight of key id, then the 32-byte key: 42 in all. A signature has the
// same head and 64 bytes after it, 74 in all.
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
    // Without a final line end the rest was the last line. With one, the text runs empty instead,
    // so "a\n" gives one line and not a second empty one.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::expected<std::string, std::string> decode_line(std::string_view line, std::size_t size,
                                                    std::string_view what) {
  auto bytes = base64_decode_padded(line);
  // The exact size is what lets the parsers cut fields at fixed offsets without further checks.
  if (!bytes || bytes->size() != size) {
    return std::unexpected("invalid " + std::string(what) + " line");
  }
  return bytes;
}

// memcpy checks nothing, so `from` must hold at least N bytes; the callers pass parts of lines
// whose size decode_line has verified.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

void init_gcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    // libgcrypt wants the version check before its other calls and the finished mark last.
    // call_once lets several threads arrive here together.
    gcry_check_version(nullptr);
    // Only public keys are used: no secure memory is needed.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

// libgcrypt's Ed25519 signature call takes the message inside an S-expression, whose items
// are limited to 64 KiB, and aborts the process beyond that; the legacy form signs the whole
// file. So the check is done here on the curve: [s]B == R + [k]A with k = SHA-512(R || A || M).
template <class T, void (*Release)(T)>
struct Owned {
  // Public so that libgcrypt can fill it through an out parameter, as gcry_mpi_ec_new does with
  // the curve.
  T value = nullptr;
  Owned() = default;
  explicit Owned(T v) : value(v) {}
  ~Owned() {
    if (value) Release(value);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};
using Mpi = Owned<gcry_mpi_t, gcry_mpi_release>;
using Point = Owned<gcry_mpi_point_t, gcry_mpi_point_release>;
using Context = Owned<gcry_ctx_t, gcry_ctx_release>;

// A little-endian unsigned number, as Ed25519 writes its scalars.
gcry_mpi_t little_endian_number(std::span<const std::uint8_t> bytes) {
  // GCRYMPI_FMT_USG reads the most significant byte first, so the bytes are reversed: 01 02
  // becomes 02 01, the number 513.
  std::vector<std::uint8_t> big(bytes.rbegin(), bytes.rend());
  gcry_mpi_t number = nullptr;
  gcry_mpi_scan(&number, GCRYMPI_FMT_USG, big.data(), big.size(), nullptr);
  return number;
}

bool decode_point(gcry_mpi_point_t point, std::span<const std::uint8_t, 32> encoded,
                  gcry_ctx_t curve) {
  // The length is in bits: 32 bytes are 256.
  Mpi value(gcry_mpi_set_opaque_copy(nullptr, encoded.data(), 256));
  return gcry_mpi_ec_decode_point(point, value.value, curve) == 0;
}

std::array<std::uint8_t, 64> challenge_hash(std::span<const std::uint8_t, 32> r,
                                            std::span<const std::uint8_t, 32> public_key,
                                            std::string_view message) {
  std::array<std::uint8_t, 64> digest{};
  gcry_md_hd_t hash = nullptr;
  if (gcry_md_open(&hash, GCRY_MD_SHA512, 0) != 0) return digest;
  // The order R, public key, message is fixed by Ed25519; another order gives another k, and valid
  // signatures would fail.
  gcry_md_write(hash, r.data(), r.size());
  gcry_md_write(hash, public_key.data(), public_key.size());
  gcry_md_write(hash, message.data(), message.size());
  std::memcpy(digest.data(), gcry_md_read(hash, GCRY_MD_SHA512), digest.size());
  gcry_md_close(hash);
  return digest;
}

// Points are held in projective coordinates, where one point has many forms, so both are converted
// to affine x and y before comparing.
bool same_point(gcry_mpi_point_t a, gcry_mpi_point_t b, gcry_ctx_t curve) {
  Mpi ax(gcry_mpi_new(0)), ay(gcry_mpi_new(0)), bx(gcry_mpi_new(0)), by(gcry_mpi_new(0));
  if (gcry_mpi_ec_get_affine(ax.value, ay.value, a, curve) != 0 ||
      gcry_mpi_ec_get_affine(bx.value, by.value, b, curve) != 0) {
    return false;
  }
  return gcry_mpi_cmp(ax.value, bx.value) == 0 && gcry_mpi_cmp(ay.value, by.value) == 0;
}

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key,
                    std::span<const std::uint8_t, 64> signature, std::string_view message) {
  init_gcrypt();
  Context curve;
  if (gcry_mpi_ec_new(&curve.value, nullptr, "Ed25519") != 0) return false;
  const auto r_bytes = signature.first<32>();
  Point a(gcry_mpi_point_new(0)), r(gcry_mpi_point_new(0));
  // Bytes that do not decode to a point on the curve make the signature invalid.
  if (!decode_point(a.value, public_key, curve.value) ||
      !decode_point(r.value, r_bytes, curve.value)) {
    return false;
  }
  Mpi order(gcry_mpi_ec_get_mpi("n", curve.value, 1));
  Mpi s(little_endian_number(signature.last<32>()));
  // Adding the group order to s gives the same [s]B, so without this bound one signature would be
  // accepted in several encodings.
  if (!order.value || !s.value || gcry_mpi_cmp(s.value, order.value) >= 0) return false;
  Mpi k(little_endian_number(challenge_hash(r_bytes, public_key, message)));
  // The hash is a 512-bit number; multiples of the order do not change the product with a point of
  // that order, so the remainder is enough.
  gcry_mpi_mod(k.value, k.value, order.value);

  // The 1 asks for a copy, which is ours to release; Point does that.
  Point base(gcry_mpi_ec_get_point("g", curve.value, 1));
  Point left(gcry_mpi_point_new(0)), ka(gcry_mpi_point_new(0)), right(gcry_mpi_point_new(0));
  gcry_mpi_ec_mul(left.value, s.value, base.value, curve.value);
  gcry_mpi_ec_mul(ka.value, k.value, a.value, curve.value);
  gcry_mpi_ec_add(right.value, r.value, ka.value, curve.value);
  return same_point(left.value, right.value, curve.value);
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

// The text is the whole key file in base64, so the key line inside it is decoded a second time by
// parse_minisign_key_file.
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
  // "ED" means that the BLAKE2b-512 digest of the file was signed, "Ed" that the file itself was.
  // The case of the second letter is the only difference.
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
  // The id only names the key and proves nothing; comparing it first gives a clearer error than a
  // failed curve check.
  if (signature.key_id != key.id) {
    return std::unexpected("the signature was made by another key");
  }
  std::string digest;
  std::string_view message = bytes;
  // message only views digest, which is therefore declared outside the condition and lives until
  // the check is done.
  if (signature.prehashed) message = digest = blake2b_512(bytes);
  if (!ed25519_verify(key.public_key, signature.signature, message)) {
    return std::unexpected("signature verification failed");
  }
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix, which ties the comment to this signature. It is made over these bytes directly, even
  // when the file was prehashed.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  signed_comment += signature.trusted_comment;
  if (!ed25519_verify(key.public_key, signature.global_signature, signed_comment)) {
    return std::unexpected("trusted comment verification failed");
  }
  return {};
}

}  // namespace korvenal::update
