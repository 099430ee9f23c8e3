/*
 * Checks the updater's handling of Content-Length, its configuration and the final install. The
 * fixture makes a key pair and a temporary program folder for each test, and its configuration
 * carries the public half of that pair. Packages signed with the same pair therefore verify, and a
 * test can break one thing at a time.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include "update_kit.h"

namespace korvenal::update {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::read_file;
using testing::write_file;

TEST(ContentLength, OnlyAPlainUnsignedDecimalCounts) {
  struct Case {
    std::optional<std::string_view> header;
    std::optional<std::uint64_t> length;
  };
  // 18446744073709551615 is the largest 64-bit value; one more must give no length instead of
  // wrapping round to 0. Signs, spaces, lists and hex are refused, not read up to the first odd
  // character.
  const Case cases[] = {
      {"0", 0},
      {"12345", 12345},
      {"18446744073709551615", 18446744073709551615u},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5,5", std::nullopt},
      {"0x10", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain_content_length(c.header), c.length) << c.header.value_or("(none)");
  }
}

class UpdaterSetUp : public ::testing::Test {
 protected:
  // The last field is the program file, not its folder; the install test reads the new program
  // back from this same path.
  UpdaterConfig config() const {
    return {{"https://korvenal.example/desktop/latest.json"},
            keys_.public_key_base64(),
            "0.7.6",
            dir_.path() / "Korvenal" / "korvenal"};
  }
  testing::MinisignKeyPair keys_;
  testing::TempDir dir_;
};

TEST_F(UpdaterSetUp, RefusesAConfigurationItCannotTrust) {
  // The unchanged configuration has to work, or the refusals below could have another cause than
  // their edit.
  EXPECT_TRUE(Updater::create(config()).has_value());
  struct Case {
    const char* name;
    std::function<void(UpdaterConfig&)> change;
    std::string error_start;
  };
  // Only the start of each message is compared. Cutting the key to 40 characters, a multiple of 4,
  // keeps it decodable, so it fails on its content.
  const Case cases[] = {
      {"no endpoint", [](UpdaterConfig& c) { c.endpoints.clear(); },
       "no update endpoint is configured"},
      {"not a URL", [](UpdaterConfig& c) { c.endpoints = {"latest.json"}; },
       "invalid update endpoint"},
      {"empty key", [](UpdaterConfig& c) { c.public_key.clear(); }, "invalid updater public key: "},
      {"key not base64", [](UpdaterConfig& c) { c.public_key = "***"; },
       "invalid updater public key: "},
      {"key of the wrong shape", [](UpdaterConfig& c) { c.public_key.resize(40); },
       "invalid updater public key: "},
      {"running version not semver", [](UpdaterConfig& c) { c.running_version = "0.7"; },
       "invalid version \"0.7\""},
  };
  for (const auto& c : cases) {
    auto changed = config();
    c.change(changed);
    auto updater = Updater::create(changed);
    ASSERT_FALSE(updater.has_value()) << c.name;
    EXPECT_TRUE(updater.error().starts_with(c.error_start)) << c.name << ": " << updater.error();
  }
}

TEST_F(UpdaterSetUp, InstallChecksTheSignatureAgainOverTheBytesItInstalls) {
  write_file(dir_.path() / "Korvenal" / "korvenal", "old program");
  const auto package = make_zip({{"korvenal", "new program", 0100755}});
  // Carries the signature of package alone, while install receives the bytes separately; nothing
  // but the check inside install ties the two together.
  const Offer offer{
      "0.8.0",
      std::nullopt,
      {"https://korvenal.example/k.zip", parse_minisign_signature(keys_.sign(package)).value()}};
  auto updater = Updater::create(config()).value();

  // A valid zip with the right program name, so the signature is the only reason to refuse it.
  auto other = make_zip({{"korvenal", "other program", 0100755}});
  auto refused = updater.install(offer, other);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "signature verification failed");
  EXPECT_EQ(read_file(dir_.path() / "Korvenal" / "korvenal"), "old program");

  // The same updater and offer work once the bytes match, so the refusal above left both usable.
  ASSERT_TRUE(updater.install(offer, package).has_value());
  EXPECT_EQ(read_file(dir_.path() / "Korvenal" / "korvenal"), "new program");
}

}  // namespace
}  // namespace korvenal::update
