/*
 * Feeds parse_manifest with update manifests and checks which it reads and which it refuses. Most
 * cases take a fresh valid manifest as a JSON value, make one edit to it, dump it to text and
 * parse that, so the outcome can be put down to the edit. Texts that a JSON value cannot hold,
 * such as those with a repeated key, are written or spliced by hand.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "update_kit.h"

namespace korvenal::update {
namespace {

using nlohmann::json;

// One edit of a valid manifest.
struct ManifestChange {
  const char* name;
  // Works on the manifest in place and may even replace its root.
  std::function<void(json&)> change;
};

class ManifestReading : public ::testing::Test {
 protected:
  // Built anew on each call, so edits do not leak between cases. nlohmann makes an object of a
  // braced list only if each element is a pair starting with a string, so a new field has to be
  // added as such a pair.
  static json valid() {
    return {{"version", "0.8.0"},
            {"notes", "Faster connect"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", "https://example.test/k-0.8.0.zip"}, {"signature", signature()}}},
              {"windows-x86_64",
               {{"url", "https://example.test/k-0.8.0-setup.exe"}, {"signature", signature()}}}}}};
  }
  static const std::string& signature() {
    // Signed once, on first use, and shared by both platforms. What was signed does not matter
    // here, since parse_manifest gets no package to check it against.
    static const std::string text = testing::trusted_keys().sign("package");
    return text;
  }
};

TEST_F(ManifestReading, ReadsAValidManifest) {
  auto manifest = parse_manifest(valid().dump());
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->version, "0.8.0");
  // Comes from the same version text, taken apart into numbers: "0.8.0" has minor 8.
  EXPECT_EQ(manifest->semver.minor, 8u);
  EXPECT_EQ(manifest->notes, "Faster connect");
  EXPECT_EQ(manifest->pub_date, "2026-12-01T10:00:00Z");
  ASSERT_EQ(manifest->platforms.size(), 2u);
  const auto& linux_package = manifest->platforms.at("linux-x86_64");
  EXPECT_EQ(linux_package.url, "https://example.test/k-0.8.0.zip");
  // Comparing key ids shows that the signature text was decoded while parsing, not just carried
  // along.
  EXPECT_EQ(linux_package.signature.key_id,
            parse_minisign_key_file(testing::trusted_keys().public_key_file())->id);
}

TEST_F(ManifestReading, OptionalFieldsMayBeMissingOrNullAndUnknownKeysAreSkipped) {
  // Absent and null count the same for notes and pub_date. A package may come over plain http,
  // while the next test refuses file and relative URLs.
  const ManifestChange cases[] = {
      {"no notes", [](json& m) { m.erase("notes"); }},
      {"null notes", [](json& m) { m["notes"] = nullptr; }},
      {"no date", [](json& m) { m.erase("pub_date"); }},
      {"null date", [](json& m) { m["pub_date"] = nullptr; }},
      {"date with fraction and offset",
       [](json& m) { m["pub_date"] = "2026-12-01T10:00:00.25+03:00"; }},
      {"unknown key",
       [](json& m) {
         // Becomes the array [1,2], as its elements are not pairs starting with a string.
         m["channel"] = {1, 2};
       }},
      {"pre-release and build", [](json& m) { m["version"] = "1.0.0-rc.1+b.7"; }},
      {"plain http package",
       [](json& m) { m["platforms"]["linux-x86_64"]["url"] = "http://127.0.0.1:9/p.zip"; }},
  };
  for (const auto& c : cases) {
    auto manifest = valid();
    c.change(manifest);
    auto read = parse_manifest(manifest.dump());
    // The message, and with it read.error(), is evaluated only when the check fails, so it is not
    // called on a manifest that was read.
    EXPECT_TRUE(read.has_value()) << c.name << ": " << read.error();
  }
  auto without_notes = valid();
  without_notes.erase("notes");
  // A missing field is told apart from an empty text.
  EXPECT_EQ(parse_manifest(without_notes.dump())->notes, std::nullopt);
}

TEST_F(ManifestReading, AManifestBreakingItsRulesIsAnError) {
  // Each platform's entry has to be valid, whichever system it is for: the malformed signature
  // sits in the Windows entry, the other package edits in the Linux one.
  const ManifestChange cases[] = {
      {"no version", [](json& m) { m.erase("version"); }},
      {"numeric version", [](json& m) { m["version"] = 8; }},
      {"v prefix", [](json& m) { m["version"] = "v0.8.0"; }},
      {"two numbers", [](json& m) { m["version"] = "0.8"; }},
      {"notes not text", [](json& m) { m["notes"] = json::array(); }},
      {"date not RFC 3339", [](json& m) { m["pub_date"] = "1 December 2026"; }},
      {"date without zone", [](json& m) { m["pub_date"] = "2026-12-01T10:00:00"; }},
      {"no platforms", [](json& m) { m.erase("platforms"); }},
      {"platforms a list", [](json& m) { m["platforms"] = json::array(); }},
      {"package not an object", [](json& m) { m["platforms"]["linux-x86_64"] = "x"; }},
      {"package without url", [](json& m) { m["platforms"]["linux-x86_64"].erase("url"); }},
      {"package without signature",
       [](json& m) { m["platforms"]["linux-x86_64"].erase("signature"); }},
      {"relative url", [](json& m) { m["platforms"]["linux-x86_64"]["url"] = "/k.zip"; }},
      {"file url", [](json& m) { m["platforms"]["linux-x86_64"]["url"] = "file:///tmp/k.zip"; }},
      {"signature not minisign",
       [](json& m) { m["platforms"]["windows-x86_64"]["signature"] = "abc"; }},
      {"root a list", [](json& m) { m = json::array({m}); }},
  };
  for (const auto& c : cases) {
    auto manifest = valid();
    c.change(manifest);
    auto read = parse_manifest(manifest.dump());
    ASSERT_FALSE(read.has_value()) << c.name;
    // The common prefix is what callers can rely on; the rest of the message differs by case.
    EXPECT_TRUE(read.error().starts_with("invalid update manifest: ")) << read.error();
  }
  // The repeated version has to be raw text, because a JSON value keeps one value per key.
  const std::string texts[] = {
      "",
      "not json",
      R"({"version":"0.8.0","version":"0.9.0","platforms":{}})",
      R"({"version":"0.8.0","platforms":{"a":{"url":"https://x.test/","signature":""}}})",
  };
  for (const auto& text : texts) EXPECT_FALSE(parse_manifest(text).has_value()) << text;
  auto twice = valid().dump();
  const auto platform = twice.find("\"linux-x86_64\"");
  auto entry = valid()["platforms"]["linux-x86_64"].dump();
  // Gives "platforms":{"linux-x86_64":{…},"linux-x86_64":{…},… with the comma keeping it valid
  // JSON. Both entries are equal and valid, so only the repetition can be refused.
  twice.insert(platform, "\"linux-x86_64\":" + entry + ",");
  auto read = parse_manifest(twice);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "invalid update manifest: duplicate platform `linux-x86_64`");
}

}  // namespace
}  // namespace korvenal::update
