/*
 * Checks which texts parse as versions, how two versions compare and when an offered version
 * counts as newer than the running one. The order is stricter than SemVer precedence because build
 * metadata also takes part, so versions that differ only after the plus sign are unequal.
 */
#include "util/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvenal {
namespace {

// A text that fails to parse is recorded as a test failure and replaced by a default version, so
// the caller can carry on without a check of its own.
SemVer version(const char* text) {
  auto parsed = parse_semver(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
  return parsed.value_or(SemVer{});
}

TEST(SemVer, ReadsEveryPart) {
  // Only the hyphen after the patch number starts the pre-release; later ones belong to
  // identifiers, as in "x-y". Leading zeros are kept in build metadata ("007").
  auto v = version("1.22.333-rc.1.x-y+build.007.sha-5");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 22u);
  EXPECT_EQ(v.patch, 333u);
  EXPECT_EQ(v.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(v.build, (std::vector<std::string>{"build", "007", "sha-5"}));
  EXPECT_EQ(version("18446744073709551615.0.0").major, 18446744073709551615u);
}

TEST(SemVer, RefusesTextsOutsideTheGrammar) {
  // Leading zeros are refused in the three numbers and in numeric pre-release identifiers. The
  // 20-digit major is 2^64, one more than the largest value accepted above.
  const char* refused[] = {
      "",          "1",         "1.2",      "1.2.3.4",    "v1.2.3",
      " 1.2.3",    "1.2.3 ",    "01.2.3",   "1.02.3",     "1.2.03",
      "1.2.3-",    "1.2.3+",    "1.2.3-.a", "1.2.3-a..b", "1.2.3-01",
      "1.2.3-a_b", "1.2.3+a+b", "1.2.3+é",  "-1.2.3",     "1.-2.3",
      "1.2.x",     "1..3",      "+1.2.3",   "1.2.3-a.",   "18446744073709551616.0.0",
      "1.2.3-a+",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(parse_semver(text).has_value()) << '"' << text << '"';
  }
  EXPECT_EQ(parse_semver("1.2").error(), "invalid version \"1.2\": expected MAJOR.MINOR.PATCH");
}

// Each version is lower than the next: SemVer's own precedence list, with the build metadata
// ordered after it, as the last tie-break.
TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
  const char* ascending[] = {
      "0.7.5",
      "0.7.6-alpha",
      "0.7.6",
      "0.8.0-rc.1",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.0+1",
      "1.0.0+2",
      "1.0.0+10",
      "1.0.0+10.a",
      "1.0.0+a",
      "2.0.0",
      "2.1.0",
      "2.1.1",
      "10.0.0",
  };
  const std::size_t n = std::size(ascending);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      auto order = compare_semver(version(ascending[i]), version(ascending[j]));
      // Comparing the indexes gives the expected order, so all 441 pairs are checked in both
      // directions, including each version against itself.
      EXPECT_EQ(order, i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVer, OffersOnlyAStrictlyHigherVersion) {
  struct Case {
    const char* offered;
    bool newer;
  };
  const Case cases[] = {
      {"0.7.6", false},         // the running version itself
      {"0.7.5", false},         // one patch lower: no downgrade
      {"0.6.99", false},        //
      {"0.8.0-beta.1", true},   // higher minor with a pre-release
      {"0.7.6-rc.1", false},    // the running numbers with a pre-release
      {"0.7.7", true},          //
      {"1.0.0", true},          //
      {"0.7.6+build.5", true},  // only the metadata differs: the last tie-break
  };
  const auto running = version("0.7.6");
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(version(c.offered), running), c.newer) << c.offered;
  }
  // Equal metadata leaves nothing to break the tie, so the same build is not offered again.
  EXPECT_FALSE(is_newer_version(version("0.7.6+build.5"), version("0.7.6+build.5")));
}

}  // namespace
}  // namespace korvenal
