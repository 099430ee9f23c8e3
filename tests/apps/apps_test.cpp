/*
 * Checks by tables how image paths become the list of apps and which folders are left out, without
 * looking at running processes. filter_apps() is given prefixes already in lower case, the form in
 * which excluded_prefixes() returns them.
 */
#include "apps/apps.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "apps/process_list.h"
#include "util/text.h"

namespace korvenal {

// GoogleTest finds this by argument-dependent lookup, so it stands in korvenal beside App and not
// in the unnamed namespace.
void PrintTo(const App& app, std::ostream* out) {
  *out << "{" << app.name << ", " << app.path << "}";
}

namespace {

TEST(FilterApps, Cases) {
  // With 17 more letters the path has 1023 units and is kept; with 18 it has 1024 and is dropped.
  const std::string long_folder = "/opt/" + std::string(1000, 'd') + "/";  // 1006 units
  // Fifteen letters and this character also make 1023 units, though 1025 bytes, so the limit is
  // not counted in bytes.
  const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
  const struct {
    const char* name;
    std::vector<std::string> images;
    std::vector<App> apps;
  } cases[] = {
      {"copies from two folders: the first met keeps the name",
       {"/opt/b/tool", "/opt/a/tool"},
       {{"tool", "/opt/b/tool"}}},
      {"names differing only in case are one program",
       {"/opt/a/Player.bin", "/opt/b/player.BIN"},
       {{"player.bin", "/opt/a/Player.bin"}}},
      {"sorted by name bytes, non-ASCII after ASCII",
       {"/opt/Émile", "/opt/zeta", "/opt/Alpha", "/opt/alp"},
       {{"alp", "/opt/alp"},
        {"alpha", "/opt/Alpha"},
        {"zeta", "/opt/zeta"},
        {"émile", "/opt/Émile"}}},
      {"system and own folders compared as lower-cased text",
       {"/USR/SBIN/daemon", "/usr/sbin.old/tool", "/opt/korvenal/xray", "/opt/Korvenal-beta/x",
        "/opt/korvenal2/y", "/home/u/kept"},
       {{"kept", "/home/u/kept"}}},
      {"no last component", {"/opt/tools/", "/"}, {}},
      {"1023 units fit, 1024 do not; a character above U+FFFF counts two",
       {long_folder + std::string(17, 'a'), long_folder + std::string(18, 'b'),
        long_folder + std::string(15, 'c') + astral, long_folder + std::string(16, 'e') + astral},
       {{std::string(17, 'a'), long_folder + std::string(17, 'a')},
        {std::string(15, 'c') + astral, long_folder + std::string(15, 'c') + astral}}},
      {"bytes that are not UTF-8 become U+FFFD",
       {"/opt/B\xFFz"},
       {{"b\xEF\xBF\xBDz", "/opt/B\xEF\xBF\xBDz"}}},
  };
  // Compared as plain text, not folder by folder: "/usr/sbin.old/tool" and "/opt/korvenal2/y"
  // begin with these too and are dropped.
  const std::vector<std::string> excluded = {"/usr/sbin", "/opt/korvenal"};
  for (const auto& c : cases) EXPECT_EQ(filter_apps(c.images, excluded), c.apps) << c.name;
}

TEST(ExcludedPrefixes, SystemFolderThenOwnFolder) {
  std::vector<std::string> platform;
  for (const auto& folder : platform_system_prefixes()) platform.push_back(unicode_lower(folder));
  // Takes the list by value, so the platform's folders stay unchanged for the rows that expect
  // them alone.
  const auto with_own = [&](std::vector<std::string> prefixes) {
    prefixes.push_back("/opt/korvenal");
    return prefixes;
  };
  // A usable WINDIR replaces the platform's folders; a missing, empty or non-UTF-8 one leaves them
  // in force. The program's own path contributes its folder, so "/opt/Korvenal/korvenal" gives
  // "/opt/korvenal".
  const struct {
    const char* name;
    std::optional<std::string> windir;
    std::optional<std::string> own;
    std::vector<std::string> prefixes;
  } cases[] = {
      {"WINDIR, lower-cased", "C:\\Windows", std::nullopt, {"c:\\windows"}},
      {"WINDIR and our folder", "/Sys", "/opt/Korvenal/korvenal", {"/sys", "/opt/korvenal"}},
      {"no WINDIR", std::nullopt, "/opt/korvenal/korvenal", with_own(platform)},
      {"an empty WINDIR names no folder", "", std::nullopt, platform},
      {"a WINDIR that is not UTF-8", "/w\xFF", std::nullopt, platform},
  };
  for (const auto& c : cases) EXPECT_EQ(excluded_prefixes(c.windir, c.own), c.prefixes) << c.name;
}

}  // namespace
}  // namespace korvenal
