// The record file of the user's proxy setting: its text, its strict reading and the file.
#include "state/proxy_record.h"

#include <gtest/gtest.h>

#include "test_env.h"

namespace korvenal {
namespace {

const SavedProxyState kWindowsRecord{{{std::nullopt, 5, "10.1.1.1:3128", "intranet.example"},
                                      {u"Office VPN \u00e9", 1, std::nullopt, ""},
                                      {RasEntryName(1, char16_t{0xD800}), 9, "", std::nullopt}},
                                     std::nullopt};

const SavedProxyState kDesktopRecord{{},
                                     DesktopProxyOptions{"manual",
                                                         "",
                                                         {"*.corp.example", "localhost"},
                                                         {"proxy.corp.example", 3128},
                                                         {"", 0},
                                                         {"", 0},
                                                         {"socks.corp.example", 1080}}};

TEST(ProxyRecord, TextReadsBackAsWritten) {
  for (const SavedProxyState& saved : {kWindowsRecord, kDesktopRecord, SavedProxyState{}}) {
    const std::string text = proxy_record_text(saved);
    EXPECT_EQ(parse_proxy_record(text), saved) << text;
  }
}

TEST(ProxyRecord, TextNamesEveryValue) {
  EXPECT_EQ(proxy_record_text({{{u"A", 3, std::nullopt, "<local>"}}, std::nullopt}),
            "{\n"
            "  \"connections\": [\n"
            "    {\n"
            "      \"entry\": [\n"
            "        65\n"
            "      ],\n"
            "      \"flags\": 3,\n"
            "      \"server\": null,\n"
            "      \"bypass\": \"<local>\"\n"
            "    }\n"
            "  ],\n"
            "  \"desktop\": null\n"
            "}");
}

TEST(ProxyRecord, FlawedTextIsRefusedWithItsReason) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string lan = R"({"entry":null,"flags":1,"server":null,"bypass":null})";
  const std::string scheme = R"({"host":"","port":0})";
  const auto desktop = [&](const std::string& port) {
    return R"({"connections":[],"desktop":{"mode":"none","autoconfig-url":"","ignore-hosts":[],)"
           R"("http":{"host":"","port":)" +
           port + "},\"https\":" + scheme + ",\"ftp\":" + scheme + ",\"socks\":" + scheme + "}}";
  };
  const Case cases[] = {
      {"",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {R"({"desktop":null})", "missing field `connections`"},
      {R"({"connections":[]})", "missing field `desktop`"},
      {R"({"connections":[{"entry":null,"flags":1,"server":null}],"desktop":null})",
       "missing field `bypass`"},
      {R"({"connections":[{"entry":null,"flags":-1,"server":null,"bypass":null}],"desktop":null})",
       "invalid value: -1, expected u32"},
      {R"({"connections":[{"entry":null,"flags":4294967296,"server":null,"bypass":null}],)"
       R"("desktop":null})",
       "invalid value: 4294967296, expected u32"},
      {R"({"connections":[{"entry":[65536],"flags":1,"server":null,"bypass":null}],)"
       R"("desktop":null})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"connections":[{"entry":"A","flags":1,"server":null,"bypass":null}],"desktop":null})",
       "invalid type: string, expected a sequence"},
      {R"({"connections":[)" + lan + "," + lan + R"(],"connections":[],"desktop":null})",
       "duplicate field `connections`"},
      {desktop("2147483648"), "invalid value: 2147483648, expected i32"},
      {desktop("\"80\""), "invalid type: string, expected i64"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_proxy_record(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
  EXPECT_TRUE(parse_proxy_record(desktop("0")));
}

TEST(ProxyRecord, FileIsOwnerOnlyAndReadsBack) {
  testing::TempDir dir;
  const auto none = read_proxy_record(dir.path());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(write_proxy_record(dir.path(), kDesktopRecord));
  const auto read = read_proxy_record(dir.path());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, kDesktopRecord);
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(dir.path() / kProxyRecordFileName).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

TEST(ProxyRecord, FileThatCannotBeParsedIsAnErrorNamingIt) {
  testing::TempDir dir;
  testing::write_file(dir.path() / kProxyRecordFileName, "{");
  const auto read = read_proxy_record(dir.path());
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("proxy-restore.json: ")) << read.error();
}

}  // namespace
}  // namespace korvenal
