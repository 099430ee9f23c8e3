/*
 * Pins how a profile record is saved and loaded: the exact text the writer produces, and for the
 * reader which texts load and which fail with which message. Two builder functions supply a fully
 * populated and a nearly empty profile for the writer tests and the round trip. The reading tests
 * instead splice one changed piece into text that would otherwise load and compare the error word
 * for word. A read gives either a value or an error string, so the outcome has to be checked
 * before either side is used.
 */
#include "util/profile.h"

#include <gtest/gtest.h>

#include <string>

namespace korvenal {
namespace {

using nlohmann::json;

// A complete file as the program writes it, checked byte for byte.
const std::string kFullProfileFile = R"({
  "source": "key",
  "key": "https://sub.example/k/abc",
  "sub": {
    "url": "https://sub.example/k/abc",
    "title": "Мой \"VPN\"",
    "used": 1073741824,
    "total": 18446744073709551615,
    "expire": -1,
    "support_url": null,
    "web_page_url": "https://example.org/",
    "servers": [
      {
        "id": "s0",
        "name": "Нидерланды",
        "country": "NL",
        "host": "nl.example",
        "port": 443,
        "protocol": "vless",
        "balanced": true,
        "config": {
          "log": {
            "loglevel": "warning"
          },
          "outbounds": [
            {
              "protocol": "vless",
              "tag": "proxy"
            }
          ]
        }
      },
      {
        "id": "s1",
        "name": "",
        "country": null,
        "host": "h",
        "port": 65535,
        "protocol": "trojan",
        "balanced": false,
        "config": null
      }
    ],
    "skipped": 2,
    "updated_at": 1700000000,
    "notice": "line\nbreak"
  },
  "location": "s0",
  "hwid": "0f8fad5b-d9cb-469f-a165-70867728950e",
  "settings": {
    "mode": "tun",
    "autostart": false,
    "connectOnLaunch": true,
    "killSwitch": true,
    "theme": "light",
    "bypassRu": false,
    "directApps": [
      "steam.exe",
      "telegram.exe"
    ]
  }
})";

// Must stay in step with kFullProfileFile field by field, because the writer test compares the two
// as whole strings. A new field needs a value here and a line there.
Profile full_profile() {
  // The config is given with "outbounds" before "log" and "tag" before "protocol", yet the
  // expected file has both pairs the other way round. nlohmann::json keeps object keys sorted, so
  // the order in which they were typed is already gone after the parse.
  Server first{
      .id = "s0",
      .name = "Нидерланды",
      .country = "NL",
      .host = "nl.example",
      .port = 443,
      .protocol = "vless",
      .balanced = true,
      .config = json::parse(
          R"({"outbounds":[{"tag":"proxy","protocol":"vless"}],"log":{"loglevel":"warning"}})")};
  // This server holds the edge values: an empty name is written as "" while an absent country
  // becomes null, 65535 is the largest u16 port, and a null config is written as null and not left
  // out.
  Server second{.id = "s1",
                .name = "",
                .country = std::nullopt,
                .host = "h",
                .port = 65535,
                .protocol = "trojan",
                .balanced = false,
                .config = nullptr};
  // The total is 2^64 - 1, which a signed 64-bit integer or a double could not carry exactly, and
  // expire is negative, so the two need different number types. The title and notice cover
  // escaping: quotes and the line feed are escaped, while Cyrillic letters stay as plain UTF-8.
  SubInfo sub{.url = "https://sub.example/k/abc",
              .title = "Мой \"VPN\"",
              .used = 1073741824,
              .total = 18446744073709551615u,
              .expire = -1,
              .support_url = std::nullopt,
              .web_page_url = "https://example.org/",
              .servers = {first, second},
              .skipped = 2,
              .updated_at = 1700000000,
              .notice = "line\nbreak"};
  // Each value here differs from the default that the empty profile's expected text shows, so a
  // setting that the writer skipped or took from the defaults would change the output.
  Settings settings{.mode = "tun",
                    .autostart = false,
                    .connectOnLaunch = true,
                    .killSwitch = true,
                    .theme = "light",
                    .bypassRu = false,
                    .directApps = {"steam.exe", "telegram.exe"}};
  return Profile{.source = "key",
                 .key = "https://sub.example/k/abc",
                 .sub = sub,
                 .location = "s0",
                 .hwid = "0f8fad5b-d9cb-469f-a165-70867728950e",
                 .settings = settings};
}

Profile empty_profile() {
  // The optional fields are none and are written as null, whereas source is an empty string and is
  // written as "". Settings{} takes its values from the member defaults, which makes the next
  // writer test a check on those defaults too.
  return Profile{.source = "",
                 .key = std::nullopt,
                 .sub = std::nullopt,
                 .location = "auto",
                 .hwid = "0f8fad5b-d9cb-469f-a165-70867728950e",
                 .settings = Settings{}};
}

TEST(ProfileFile, WritesThePrettyFormExactly) {
  EXPECT_EQ(profile_to_pretty_json(full_profile()), kFullProfileFile);
}

TEST(ProfileFile, WritesADefaultProfileWithNullSubAndEmptyList) {
  const std::string expected = R"({
  "source": "",
  "key": null,
  "sub": null,
  "location": "auto",
  "hwid": "0f8fad5b-d9cb-469f-a165-70867728950e",
  "settings": {
    "mode": "proxy",
    "autostart": true,
    "connectOnLaunch": false,
    "killSwitch": false,
    "theme": "dark",
    "bypassRu": true,
    "directApps": []
  }
})";
  const std::string text = profile_to_pretty_json(empty_profile());
  EXPECT_EQ(text, expected);
  // The file ends at its closing brace with no line feed after it; this states that rule apart
  // from the full comparison.
  EXPECT_EQ(text.back(), '}');
}

TEST(ProfileFile, ReadsBackWhatItWrote) {
  for (const Profile& profile : {full_profile(), empty_profile()}) {
    const auto read = read_profile(profile_to_pretty_json(profile));
    // GoogleTest evaluates the streamed message only when the assertion fails, so error() is not
    // touched on a successful read. The assertion also leaves the test before *read could be used
    // without a value.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, profile);
  }
}

TEST(ProfileFile, DropsUnknownKeysAndSortsConfigOnTheNextSave) {
  // Each level carries a key that has no field: "extra" in the profile, "future" in the settings
  // and "more" in the server. Several known keys are left out as well, to see what they become
  // after loading.
  const std::string text = R"({"source":"key","extra":{"nested":[1,{"a":null}]},"location":"s0",
    "hwid":"h","settings":{"mode":"proxy","autostart":true,"connectOnLaunch":false,
    "killSwitch":false,"theme":"dark","bypassRu":true,"future":[true]},
    "sub":{"servers":[{"id":"s0","name":"n","host":"h","port":1,"protocol":"vless",
      "config":{"outbounds":[{"tag":"proxy"}],"log":{}},"more":"x"}],
      "skipped":0,"updated_at":5}})";
  const auto profile = read_profile(text);
  ASSERT_TRUE(profile) << profile.error();
  const std::string saved = profile_to_pretty_json(*profile);
  // "nested" sits inside "extra", so its absence shows that an unknown key goes together with its
  // whole subtree.
  for (const char* gone : {"extra", "nested", "future", "more"})
    EXPECT_EQ(saved.find(gone), std::string::npos) << gone;
  const auto& server = profile->sub->servers.at(0);
  // Keys missing from the input load as defaults: no country, balanced false and an empty
  // directApps.
  EXPECT_EQ(server.country, std::nullopt);
  EXPECT_FALSE(server.balanced);
  EXPECT_EQ(profile->settings.directApps, std::vector<std::string>{});
  // The input had "outbounds" first. Config content is kept whole, unlike unknown keys elsewhere,
  // but its own keys come out sorted.
  EXPECT_LT(saved.find("\"log\""), saved.find("\"outbounds\""));
  // A list that was absent on reading is written as an explicit empty one. The match runs through
  // both closing braces, so directApps has to be the last key of settings, and settings the last
  // key of the file.
  EXPECT_NE(saved.find("    \"directApps\": []\n  }\n}"), std::string::npos);
}

TEST(SubInfoJson, CompactFormOfTheRecord) {
  SubInfo sub{.url = std::nullopt,
              .title = "t",
              .used = 0,
              .total = std::nullopt,
              .expire = 1,
              .support_url = std::nullopt,
              .web_page_url = std::nullopt,
              .servers = {Server{.id = "s3",
                                 .name = "a/b",
                                 .country = "DE",
                                 .host = "h",
                                 .port = 8443,
                                 .protocol = "ss",
                                 .balanced = false,
                                 .config = json::parse(R"({"b":[],"a":{}})")}},
              .skipped = 0,
              .updated_at = -3,
              .notice = std::nullopt};
  // The compact form has no spaces or line feeds, keeps the slash in "a/b" unescaped and writes
  // none as null. Record fields follow their declared order, while the config, given as b then a,
  // comes out as a then b.
  EXPECT_EQ(sub_info_to_json(sub),
            R"({"url":null,"title":"t","used":0,"total":null,"expire":1,"support_url":null,)"
            R"("web_page_url":null,"servers":[{"id":"s3","name":"a/b","country":"DE","host":"h",)"
            R"("port":8443,"protocol":"ss","balanced":false,"config":{"a":{},"b":[]}}],)"
            R"("skipped":0,"updated_at":-3,"notice":null})");
}

// Builds a profile text around one replaced piece, so each case shows only what it changes.
std::string profile_with(std::string_view settings, std::string_view sub = "null",
                         std::string_view head = R"("source":"key","key":null,)") {
  // The pieces are pasted in as raw JSON, so a string value must bring its own quotes. The head
  // must end with a comma or be empty: an empty head gives {"sub":null,"location":"auto",...},
  // which is how the missing source case is made.
  return "{" + std::string(head) + R"("sub":)" + std::string(sub) +
         R"(,"location":"auto","hwid":"h","settings":)" + std::string(settings) + "}";
}

// Leaves out directApps, the one setting that may be missing, so this is the smallest settings
// object that loads.
constexpr std::string_view kSettings =
    R"({"mode":"proxy","autostart":true,"connectOnLaunch":false,"killSwitch":false,"theme":"dark","bypassRu":true})";

std::string sub_with_server(std::string_view server) {
  // The argument is one complete server value, either an object or an array. Only servers, skipped
  // and updated_at are given, since the other fields of the record may be absent.
  return R"({"servers":[)" + std::string(server) + R"(],"skipped":0,"updated_at":0})";
}

// The name labels a failing case in the test output, and the error is compared as a whole string,
// not searched for a part.
struct ReadCase {
  std::string name;
  std::string text;
  std::string error;  // empty: loads
};

// Null and missing are different things here: balanced and directApps may be missing but not null,
// while config may be null but not missing. Country accepts both. A number of the right kind but
// out of range, such as port 70000, is an invalid value, whereas 443.0 is an invalid type even
// though it is whole. Keys are case-sensitive, so "Mode" counts as unknown and the error reports
// `mode` as missing.
TEST(ReadProfile, AppliesTheReadingRules) {
  // Has neither braces nor a port, so that each case can append its own port and close the object.
  const std::string server = R"("id":"s0","name":"n","host":"h","protocol":"vless","config":{})";
  // A record may also be an array of its fields in order, and only a trailing field that has a
  // default may be cut off. Settings load with 6 of 7 values because directApps is last, and a sub
  // with 10 of 11 because notice is last. A server of 7 fails although balanced has a default,
  // since the value cut off is config. The messages give the full field count even where a shorter
  // array is accepted.
  const ReadCase cases[] = {
      {"minimal", profile_with(kSettings), ""},
      {"key and sub missing",
       R"({"source":"","location":"auto","hwid":"h","settings":)" + std::string(kSettings) + "}",
       ""},
      {"six-value settings array", profile_with(R"(["tun",true,false,false,"dark",true])"), ""},
      {"eight-value settings array", profile_with(R"(["tun",true,false,false,"dark",true,[],1])"),
       "invalid length 8, expected struct Settings with 7 elements"},
      {"five-value settings array", profile_with(R"(["tun",true,false,false,"dark"])"),
       "invalid length 5, expected struct Settings with 7 elements"},
      {"settings null", profile_with("null"), "invalid type: null, expected struct Settings"},
      {"directApps null", profile_with(R"(["tun",true,false,false,"dark",true,null])"),
       "invalid type: null, expected a sequence"},
      {"directApps of numbers", profile_with(R"(["tun",true,false,false,"dark",true,[1]])"),
       "invalid type: integer `1`, expected a string"},
      {"Mode with a capital",
       profile_with(
           R"({"Mode":"tun","autostart":true,"connectOnLaunch":false,"killSwitch":false,"theme":"dark","bypassRu":true})"),
       "missing field `mode`"},
      {"duplicate key",
       profile_with(
           R"({"mode":"tun","mode":"proxy","autostart":true,"connectOnLaunch":false,"killSwitch":false,"theme":"dark","bypassRu":true})"),
       "duplicate field `mode`"},
      {"duplicate top-level key",
       profile_with(kSettings, "null", R"("source":"key","source":"key",)"),
       "duplicate field `source`"},
      {"missing source", profile_with(kSettings, "null", ""), "missing field `source`"},
      {"mode of wrong type",
       profile_with(
           R"({"mode":1,"autostart":true,"connectOnLaunch":false,"killSwitch":false,"theme":"dark","bypassRu":true})"),
       "invalid type: integer `1`, expected a string"},
      {"port 70000", profile_with(kSettings, sub_with_server("{" + server + R"(,"port":70000})")),
       "invalid value: integer `70000`, expected u16"},
      {"port 443.0", profile_with(kSettings, sub_with_server("{" + server + R"(,"port":443.0})")),
       "invalid type: floating point `443.0`, expected u16"},
      {"port 443", profile_with(kSettings, sub_with_server("{" + server + R"(,"port":443})")), ""},
      {"balanced null",
       profile_with(kSettings, sub_with_server("{" + server + R"(,"port":1,"balanced":null})")),
       "invalid type: null, expected a boolean"},
      {"country null, config null",
       profile_with(
           kSettings,
           sub_with_server(
               R"({"id":"s0","name":"n","country":null,"host":"h","port":1,"protocol":"p","config":null})")),
       ""},
      {"config missing",
       profile_with(kSettings, sub_with_server(
                                   R"({"id":"s0","name":"n","host":"h","port":1,"protocol":"p"})")),
       "missing field `config`"},
      {"server array of 8",
       profile_with(kSettings, sub_with_server(R"(["s0","n",null,"h",1,"p",false,[]])")), ""},
      {"server array of 7",
       profile_with(kSettings, sub_with_server(R"(["s0","n",null,"h",1,"p",false])")),
       "invalid length 7, expected struct Server with 8 elements"},
      {"servers not a list",
       profile_with(kSettings, R"({"servers":{},"skipped":0,"updated_at":0})"),
       "invalid type: map, expected a sequence"},
      {"negative skipped", profile_with(kSettings, R"({"servers":[],"skipped":-1,"updated_at":0})"),
       "invalid value: integer `-1`, expected u64"},
      {"negative expire",
       profile_with(kSettings, R"({"expire":-5,"servers":[],"skipped":0,"updated_at":-7})"), ""},
      {"sub array of 10", profile_with(kSettings, R"([null,null,null,null,null,null,null,[],0,0])"),
       ""},
      {"sub array of 9", profile_with(kSettings, R"([null,null,null,null,null,null,null,[],0])"),
       "invalid length 9, expected struct SubInfo with 11 elements"},
      {"profile array of 6", R"(["",null,null,"auto","h",)" + std::string(kSettings) + "]", ""},
      {"profile array of 5", R"(["",null,null,"auto","h"])",
       "invalid length 5, expected struct Profile with 6 elements"},
      {"profile not a record", "\"profile\"", "invalid type: string, expected struct Profile"},
      {"byte-order mark", "\xEF\xBB\xBF" + profile_with(kSettings),
       "byte-order mark before the value"},
  };
  for (const auto& c : cases) {
    const auto profile = read_profile(c.text);
    // An empty error text means that the case must load.
    if (c.error.empty()) {
      EXPECT_TRUE(profile) << c.name << ": " << profile.error();
    } else {
      // Stops the test here because the next line reads the error, which exists only when the read
      // failed.
      ASSERT_FALSE(profile) << c.name;
      EXPECT_EQ(profile.error(), c.error) << c.name;
    }
  }
}

TEST(ReadProfile, SixValueSettingsArrayGivesTunWithNoApps) {
  const auto profile = read_profile(profile_with(R"(["tun",true,false,false,"dark",true])"));
  ASSERT_TRUE(profile) << profile.error();
  // The fields not named take their defaults, which equal the remaining array values true, false,
  // false, "dark" and true, so the comparison covers them too. The outer parentheses keep the
  // macro from splitting the braces at their commas.
  EXPECT_EQ(profile->settings, (Settings{.mode = "tun", .directApps = {}}));
}

TEST(ReadProfile, MissingOrNullKeyAndSubGiveNone) {
  // Each head ends with the comma that profile_with needs. The first leaves key out and the second
  // sets it to null, and both must give the same result.
  for (const std::string head : {R"("source":"",)", R"("source":"","key":null,)"}) {
    const auto profile = read_profile(profile_with(kSettings, "null", head));
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(profile->key, std::nullopt);
    EXPECT_EQ(profile->sub, std::nullopt);
  }
}

TEST(SettingsFromValue, ReadsAParsedValueByTheSameRules) {
  // Here the JSON is already parsed, and a parsed object holds each key once, so a duplicate key
  // can be reported only when reading from text. The unknown "x" is ignored as before.
  const auto settings = settings_from_value(json::parse(
      R"({"mode":"tun","autostart":false,"connectOnLaunch":true,"killSwitch":true,"theme":"system","bypassRu":false,"directApps":["a.exe"],"x":1})"));
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(*settings, (Settings{.mode = "tun",
                                 .autostart = false,
                                 .connectOnLaunch = true,
                                 .killSwitch = true,
                                 .theme = "system",
                                 .bypassRu = false,
                                 .directApps = {"a.exe"}}));
  EXPECT_TRUE(settings_from_value(json::parse(R"(["proxy",true,false,false,"dark",true])")));
  // Five required settings are missing, and the error names the first of them in declaration
  // order.
  EXPECT_EQ(settings_from_value(json::parse(R"({"mode":"tun"})")).error(),
            "missing field `autostart`");
  EXPECT_EQ(settings_from_value(json(nullptr)).error(),
            "invalid type: null, expected struct Settings");
  // The integer stands in the place of autostart and is not converted to true; array elements are
  // type-checked like object fields.
  EXPECT_EQ(settings_from_value(json::parse(R"(["tun",1,false,false,"dark",true])")).error(),
            "invalid type: integer `1`, expected a boolean");
}

}  // namespace
}  // namespace korvenal
