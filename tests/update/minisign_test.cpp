/*
 * Checks the reading of minisign keys and signatures and the verification that joins them. The
 * kit's key pairs sign test bytes, the resulting text is parsed, and the parsed signature is
 * verified against the trusted public key. Damaged inputs are made by cutting the text into lines,
 * changing one and joining them again. Damage to the content must pass the parser and fail in
 * verification, while damage to the shape must already fail in the parser. Verification runs for
 * both the legacy and the prehashed form.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include "update_kit.h"
#include "util/base64.h"

namespace korvenal::update {
namespace {

using testing::MinisignKeyPair;

const std::string kPackage = "PK\x03\x04 the new program's bytes";

// The lines of a minisign file, each with its line end.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

// The pieces still carry their line ends, so nothing is put between them.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line;
  return text;
}

// A base64 line with one byte of its decoded content changed.
std::string with_byte_flipped(const std::string& line, std::size_t index) {
  // The line end is no base64 and is cut off before decoding, then added again after encoding.
  auto bytes = base64_decode_padded(line.substr(0, line.size() - 1)).value();
  // Flips the lowest bit and keeps the length, so the line still parses and only its meaning
  // changes.
  bytes[index] = static_cast<char>(bytes[index] ^ 0x01);
  return base64_encode(bytes) + "\n";
}

class Minisign : public ::testing::Test {
 protected:
  // value() throws if the key does not parse, which fails the test at once.
  static MinisignKey key() {
    return parse_minisign_key_base64(testing::trusted_keys().public_key_base64()).value();
  }
  const MinisignKeyPair* keys_ = &testing::trusted_keys();
  const MinisignKeyPair* other_ = &testing::other_keys();
};

TEST_F(Minisign, AcceptsBothSignatureFormsOverTheSignedBytes) {
  for (bool legacy : {false, true}) {
    auto signature = parse_minisign_signature(keys_->sign(kPackage, legacy));
    ASSERT_TRUE(signature.has_value()) << signature.error();
    // The legacy form signs the file's bytes themselves, the prehashed form a hash of them; the
    // parser tells them apart by the algorithm bytes.
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_EQ(signature->trusted_comment, "timestamp:1 file:package.zip");
    EXPECT_TRUE(verify_minisign(key(), *signature, kPackage).has_value()) << legacy;
  }
  // An empty file, and one past the 64 KiB that libgcrypt's own Ed25519 call can take.
  const std::string large(200000, 'k');
  for (const auto& bytes : {std::string(), large}) {
    for (bool legacy : {false, true}) {
      auto signature = parse_minisign_signature(keys_->sign(bytes, legacy)).value();
      EXPECT_TRUE(verify_minisign(key(), signature, bytes).has_value()) << bytes.size();
      // With the large input the extra byte lies at offset 200000, so this also shows that the end
      // of the data is covered.
      EXPECT_FALSE(verify_minisign(key(), signature, bytes + "k").has_value()) << bytes.size();
    }
  }
}

TEST_F(Minisign, RefusesEverySignatureThatDoesNotCoverTheseBytesByThisKey) {
  for (bool legacy : {false, true}) {
    const auto text = keys_->sign(kPackage, legacy);
    auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 4u);

    auto tampered_comment = lines;
    // Still a well-formed comment, but no longer the one that the global signature on the last
    // line covers.
    tampered_comment[2] = "trusted comment: timestamp:2 file:package.zip\n";
    auto wrong_key_id = lines;
    // The decoded line holds 2 algorithm bytes, 8 of key id and 64 of signature. Index 2 is the
    // first byte of the key id; index 40, used below, falls inside the signature.
    wrong_key_id[1] = with_byte_flipped(lines[1], 2);
    auto bad_signature = lines;
    bad_signature[1] = with_byte_flipped(lines[1], 40);
    auto bad_global = lines;
    bad_global[3] = with_byte_flipped(lines[3], 0);

    struct Case {
      const char* name;
      std::string signature;
      std::string bytes;
      std::string error;
    };
    // The errors show the order of the checks: a signature from another key is reported by its key
    // id and not as a failed verification. With the wrong key id the signature bytes themselves
    // are untouched, and it is refused all the same.
    const Case cases[] = {
        {"tampered package", text, kPackage + "!", "signature verification failed"},
        {"truncated package", text, kPackage.substr(0, 10), "signature verification failed"},
        {"another key", other_->sign(kPackage, legacy), kPackage,
         "the signature was made by another key"},
        {"wrong key id", joined(wrong_key_id), kPackage, "the signature was made by another key"},
        {"bad signature", joined(bad_signature), kPackage, "signature verification failed"},
        {"tampered trusted comment", joined(tampered_comment), kPackage,
         "trusted comment verification failed"},
        {"bad trusted comment signature", joined(bad_global), kPackage,
         "trusted comment verification failed"},
    };
    for (const auto& c : cases) {
      auto signature = parse_minisign_signature(c.signature);
      // All of these must parse, so that the refusal is known to come from verify_minisign.
      ASSERT_TRUE(signature.has_value()) << c.name;
      auto verified = verify_minisign(key(), *signature, c.bytes);
      ASSERT_FALSE(verified.has_value()) << c.name << " legacy=" << legacy;
      EXPECT_EQ(verified.error(), c.error) << c.name;
    }
  }
}

TEST_F(Minisign, ReadsThePublicKeyByItsStructure) {
  const auto file = keys_->public_key_file();
  auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 2u);
  const auto key_line = lines[1].substr(0, lines[1].size() - 1);
  const std::string read_ok[] = {
      file,
      lines[0] + key_line,                             // no final line end
      "untrusted comment: x\r\n" + key_line + "\r\n",  // CRLF
      "untrusted comment: a much longer comment than minisign writes\n" + lines[1],
  };
  for (const auto& text : read_ok) {
    auto parsed = parse_minisign_key_file(text);
    ASSERT_TRUE(parsed.has_value()) << text << parsed.error();
    EXPECT_EQ(parsed->id, key().id);
  }
  auto wrong_algorithm = base64_decode_padded(key_line).value();
  // Turns the algorithm "Ed" into "ED", which marks prehashed signatures and is not valid for a
  // key.
  wrong_algorithm[1] = 'D';
  // A key is 42 bytes, or 56 base64 characters without padding. Taking away or adding 4 characters
  // leaves valid base64 of 39 or 45 bytes, so the refusal is not due to the encoding.
  const std::string refused[] = {
      "",
      key_line + "\n",                       // no comment line
      "comment: x\n" + lines[1],             // not an untrusted comment
      file + "extra\n",                      // a third line
      lines[0] + key_line.substr(4) + "\n",  // short key
      lines[0] + key_line + "AAAA\n",        // long key
      lines[0] + " " + key_line + "\n",      // not base64
      lines[0] + base64_encode(wrong_algorithm) + "\n",
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(parse_minisign_key_file(text).has_value()) << text;
  }
  EXPECT_FALSE(parse_minisign_key_base64("not base64!").has_value());
  // The base64 form wraps a whole key file. This one decodes, but the text inside has a comment
  // line and no key.
  EXPECT_FALSE(parse_minisign_key_base64(base64_encode("untrusted comment: x\n")).has_value());
}

TEST_F(Minisign, RefusesSignatureFilesOutOfShape) {
  auto lines = lines_of(keys_->sign(kPackage));
  auto wrong_algorithm = base64_decode_padded(lines[1].substr(0, lines[1].size() - 1)).value();
  wrong_algorithm[0] = 'X';
  // Cuts are made in multiples of 4 characters so that the rest still decodes: the signature
  // shrinks from 74 to 71 bytes, the global signature from 64 to 58.
  const std::string refused[] = {
      "",
      lines[0] + lines[1] + lines[2],                       // no global signature
      lines[1] + lines[0] + lines[2] + lines[3],            // lines swapped
      lines[0] + lines[1] + "comment: x\n" + lines[3],      // not a trusted comment
      lines[0] + lines[1].substr(4) + lines[2] + lines[3],  // short signature
      lines[0] + lines[1] + lines[2] + lines[3].substr(8),  // short global signature
      lines[0] + base64_encode(wrong_algorithm) + "\n" + lines[2] + lines[3],
      joined(lines) + "\n",  // an extra empty line
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(parse_minisign_signature(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace korvenal::update
