#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace korvenal {
namespace {

constexpr auto kStandard = Base64Alphabet::standard;
constexpr auto kUrlSafe = Base64Alphabet::url_safe;

TEST(Base64, EncodesTheRfcVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode_padded(text).value(), bytes);
  }
  EXPECT_EQ(base64_encode("fo", kStandard, false), "Zm8");
  EXPECT_EQ(base64_encode("\xFB\xFF", kStandard), "+/8=");
  EXPECT_EQ(base64_encode("\xFB\xFF", kUrlSafe, false), "-_8");
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (const auto alphabet : {kStandard, kUrlSafe}) {
    for (std::size_t length = 0; length <= 5; ++length) {
      const std::string input = bytes.substr(256 - length - 40);
      EXPECT_EQ(base64_decode_padded(base64_encode(input, alphabet), alphabet).value(), input);
      EXPECT_EQ(base64_decode_unpadded(base64_encode(input, alphabet, false), alphabet).value(),
                input);
    }
  }
}

struct DecodeCase {
  std::string text;
  Base64Alphabet alphabet;
  bool padded;
  bool accepted;
};

TEST(Base64, DecodersAreStrict) {
  const DecodeCase cases[] = {
      {"Zm8=", kStandard, true, true},
      {"Zm8", kStandard, true, false},       // padding required
      {"Zm8==", kStandard, true, false},     // too much padding
      {"Zg==Zg==", kStandard, true, false},  // padding in the middle
      {"Zg=a", kStandard, true, false},
      {"====", kStandard, true, false},
      {"Zm9=", kStandard, true, false},  // trailing bits set
      {"Zh==", kStandard, true, false},
      {"Zm 8=", kStandard, true, false},  // white space is outside the alphabet
      {"Zm8\n", kStandard, false, false},
      {"+/8=", kStandard, true, true},
      {"-_8=", kStandard, true, false},
      {"-_8=", kUrlSafe, true, true},
      {"+/8=", kUrlSafe, true, false},
      {"Zm8", kStandard, false, true},
      {"Zm8=", kStandard, false, false},  // the unpadded decoder refuses "="
      {"Z", kStandard, false, false},     // 1 modulo 4 is never valid
      {"Zm9vY", kStandard, false, false},
      {"Zm9", kStandard, false, false},  // trailing bits set
      {"-_8", kUrlSafe, false, true},
      {"", kStandard, false, true},
      {"", kUrlSafe, true, true},
  };
  for (const auto& c : cases) {
    const auto result = c.padded ? base64_decode_padded(c.text, c.alphabet)
                                 : base64_decode_unpadded(c.text, c.alphabet);
    EXPECT_EQ(result.has_value(), c.accepted) << '"' << c.text << "\" padded=" << c.padded;
    if (!c.accepted && !result) {
      EXPECT_FALSE(result.error().empty());
    }
  }
}

}  // namespace
}  // namespace korvenal
