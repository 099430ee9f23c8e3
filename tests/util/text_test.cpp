/*
 * Exercises the byte-level text helpers: trimming, lower-casing, percent-decoding, UTF-8 checking
 * and repair, and quoting for messages. Most tests are tables of an input and its exact expected
 * bytes, with special characters often spelled as hex escapes so that the encoding is visible.
 * Malformed UTF-8 gets a different answer depending on the helper: trim keeps it, the text form of
 * percent-decoding refuses it, and the lossy decoder and Unicode lower-casing replace it.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace korvenal {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(Trim, RemovesUnicodeWhiteSpaceFromBothEnds) {
  // The literals are split before "c" because a hex escape takes in every hex digit that follows,
  // so "\xA0c" would be read as one oversized escape.
  const TextCase cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  key  ", "key"},
      {"\xC2\x85\xC2\xA0key\xE1\x9A\x80", "key"},                      // U+0085 U+00A0 U+1680
      {"\xE2\x80\x80\xE2\x80\x8Akey\xE2\x80\xA8\xE2\x80\xA9", "key"},  // U+2000 U+200A U+2028/9
      {"\xE2\x80\xAF\xE2\x81\x9Fkey\xE3\x80\x80", "key"},              // U+202F U+205F U+3000
      {"a b\xC2\xA0"
       "c",
       "a b\xC2\xA0"
       "c"},  // inside is kept
      // Not White_Space: U+200B zero width space, U+FEFF byte-order mark, U+180E.
      {"\xE2\x80\x8Bkey\xEF\xBB\xBF", "\xE2\x80\x8Bkey\xEF\xBB\xBF"},
      {"\xE1\xA0\x8Ekey", "\xE1\xA0\x8Ekey"},
      // Invalid bytes are not white space and stop the trim.
      {"\xA0 key \xC2", "\xA0 key \xC2"},
      {" \x85key", "\x85key"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.expected) << c.input;
}

TEST(CaseMapping, AsciiLowerTouchesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("VLESS://Host-Ä@X"), "vless://host-Ä@x");
  // These are the two bytes of Ä, and bytes above 0x7F must pass through unchanged or multi-byte
  // characters would break.
  EXPECT_EQ(ascii_lower("\xC3\x84"), "\xC3\x84");
}

TEST(CaseMapping, UnicodeLowerIsFullAndLocaleIndependent) {
  // The result can be longer than the input and can depend on position: in "ΣΑΣ" the first sigma
  // becomes σ and the last ς. Mapping one character at a time to one character would fail these
  // rows.
  const TextCase cases[] = {
      {"TELEGRAM.EXE", "telegram.exe"},
      {"ПРОГРАММА.EXE", "программа.exe"},
      {"ÀÉÎ", "àéî"},
      {"I", "i"},                 // no Turkish dotless i
      {"\xC4\xB0", "i\xCC\x87"},  // U+0130 maps to two code points
      {"ΣΑΣ", "σας"},             // final sigma
      {"a\xFF", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.input), c.expected) << c.input;
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  // An escape needs two hex digits of either case; otherwise the percent sign is kept and reading
  // goes on with the next character. In "%%41" the first percent sign stays and "%41" becomes A. A
  // plus sign is not turned into a space.
  const TextCase cases[] = {
      {"", ""},           {"a%20b", "a b"}, {"%e2%9c%93%E2%9C%93", "\xE2\x9C\x93\xE2\x9C\x93"},
      {"a+b", "a+b"},     {"100%", "100%"}, {"%2", "%2"},
      {"%zz%4", "%zz%4"}, {"%%41", "%A"},   {"%00", std::string(1, '\0')},
      {"%ff", "\xFF"},   // bytes: the caller decides about UTF-8
      {"%2541", "%41"},  // decoded once only
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
}

TEST(PercentDecode, TextFormRefusesInvalidUtf8) {
  EXPECT_EQ(percent_decode_utf8("%D0%9C%D0%BE%D0%B9+1"), "Мой+1");
  EXPECT_EQ(percent_decode_utf8("50%"), "50%");
  EXPECT_EQ(percent_decode_utf8("%D0"), std::nullopt);  // a lone lead byte
  // C0 AF is an overlong spelling of the slash, so decoding the escapes succeeds but the UTF-8
  // check refuses the result.
  EXPECT_EQ(percent_decode_utf8("%C0%AF"), std::nullopt);
  EXPECT_EQ(percent_decode_utf8("a\xFF"), std::nullopt);  // raw invalid bytes too
}

TEST(Utf8, ValidationFollowsTheWellFormedTable) {
  // The multi-byte entries sit on the edges of the permitted ranges: ED 9F BF is the last
  // character before the surrogates, EE 80 80 the first after them, and F4 8F BF BF is U+10FFFF,
  // the highest code point.
  const std::string valid[] = {"",
                               "ascii",
                               "\xC2\x80",
                               "\xDF\xBF",
                               "\xE0\xA0\x80",
                               "\xED\x9F\xBF",
                               "\xEE\x80\x80",
                               "\xF0\x90\x80\x80",
                               "\xF4\x8F\xBF\xBF",
                               std::string(1, '\0')};
  for (const auto& text : valid) EXPECT_TRUE(is_valid_utf8(text)) << text;
  // These fall just outside the edges: lone continuation bytes, overlong forms, a surrogate,
  // values above U+10FFFF and sequences that end too early.
  const std::string invalid[] = {"\x80",
                                 "\xC0\xAF",
                                 "\xC1\xBF",
                                 "\xC2",
                                 "\xE0\x80\x80",
                                 "\xED\xA0\x80",
                                 "\xF0\x80\x80\x80",
                                 "\xF4\x90\x80\x80",
                                 "\xF5\x80\x80\x80",
                                 "\xFF",
                                 "a\xE2\x9C"};
  for (const auto& text : invalid) EXPECT_FALSE(is_valid_utf8(text)) << text;
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  // An unfinished but so far valid sequence gives one replacement character: F1 80 80, E1 80 and
  // C2 yield three. ED A0 80 also yields three, because A0 may not follow ED and each byte then
  // stands alone.
  const TextCase cases[] = {
      {"plain ✓", "plain ✓"},
      // The standard's example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      {"\xED\xA0\x80", r + r + r},  // a surrogate is three subparts
      {"\xC0\xAF", r + r},
      {"\xE2\x9C", r},
      {"\xF4\x90\x80\x80", r + r + r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.input;
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControls) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"app.exe", R"("app.exe")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0", 1), R"("\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},
      {"ü ярлык", "\"ü ярлык\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(debug_quoted(text), quoted) << text;
}

}  // namespace
}  // namespace korvenal
