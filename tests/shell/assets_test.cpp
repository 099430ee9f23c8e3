/*
 * Checks the files embedded in the program: that they can be found by path, unpack to their
 * recorded size and fit together, as with the page and the files it refers to. The tests read two
 * tables, one for the frontend and one for resources, through find_asset and unpack. A last test
 * covers the MIME types.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "shell/asset_table.h"

namespace korvenal::shell {
namespace {

// A path that is not in the table and data that fails to unpack both give an empty string, so
// callers have to check for that.
std::string asset_text(std::span<const AssetEntry> table, std::string_view path) {
  const AssetEntry* entry = find_asset(table, path);
  if (!entry) return {};
  auto text = unpack(*entry);
  return text ? *text : std::string();
}

TEST(FrontendAssets, PageHasTheFrameTheWindowNeeds) {
  auto page = asset_text(frontend_assets(), "/index.html");
  ASSERT_FALSE(page.empty());
  EXPECT_NE(page.find("<html lang=\"ru\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Korvenal</title>"), std::string::npos);
  EXPECT_NE(page.find("content=\"width=device-width, initial-scale=1.0, viewport-fit=cover\""),
            std::string::npos);
  EXPECT_NE(page.find("<div id=\"root\"></div>"), std::string::npos);
}

TEST(FrontendAssets, EveryFileThePageNamesIsEmbedded) {
  auto page = asset_text(frontend_assets(), "/index.html");
  std::regex reference(R"re((?:src|href)="\./(assets/[^"]+)")re");
  int found = 0;
  for (std::sregex_iterator it(page.begin(), page.end(), reference), end; it != end; ++it) {
    ++found;
    // The page names files relative to itself, the table by absolute path: "./assets/a.js" is
    // captured as "assets/a.js" and looked up as "/assets/a.js".
    EXPECT_NE(find_asset(frontend_assets(), "/" + (*it)[1].str()), nullptr) << (*it)[1];
  }
  // Without the count, a page in which the pattern matches nothing would pass.
  EXPECT_EQ(found, 2);  // the script and the style sheet
}

TEST(FrontendAssets, AllUnpackToTheirSizes) {
  ASSERT_GE(frontend_assets().size(), 4u);
  for (const auto& entry : frontend_assets()) {
    auto data = unpack(entry);
    ASSERT_TRUE(data) << entry.path;
    EXPECT_EQ(data->size(), entry.unpacked_size);
    // Packing may enlarge data that does not compress, but by 16 bytes at most.
    EXPECT_LE(entry.size, entry.unpacked_size + 16) << entry.path;
  }
  auto logo = std::ranges::find_if(frontend_assets(),
                                   [](const auto& e) { return e.path.ends_with(".png"); });
  ASSERT_NE(logo, frontend_assets().end());
  // The letters follow a first byte that is not text, so they start at index 1.
  EXPECT_EQ(unpack(*logo)->substr(1, 3), "PNG");
}

TEST(FrontendAssets, UnknownPathAndCorruptDataAreFailures) {
  EXPECT_EQ(find_asset(frontend_assets(), "/missing.js"), nullptr);
  // Paths match only with their leading slash.
  EXPECT_EQ(find_asset(frontend_assets(), "index.html"), nullptr);
  const unsigned char garbage[] = {1, 2, 3, 4};
  // Four bytes that are no packed data, declared to unpack to ten.
  AssetEntry broken{"/broken", garbage, sizeof garbage, 10};
  EXPECT_FALSE(unpack(broken).has_value());
}

TEST(ResourceAssets, HoldTheConfigurationAndIcons) {
  EXPECT_FALSE(asset_text(resource_assets(), "/korvenal.json").empty());
  for (auto path : {"/icons/32x32.png", "/icons/128x128.png", "/icons/256x256.png"}) {
    // For a missing icon the text is empty and substr(1, 3) throws, which fails the test too.
    EXPECT_EQ(asset_text(resource_assets(), path).substr(1, 3), "PNG") << path;
  }
}

TEST(MimeType, ByExtension) {
  EXPECT_EQ(mime_type("/index.html"), "text/html");
  EXPECT_EQ(mime_type("/assets/index-1.js"), "text/javascript");
  EXPECT_EQ(mime_type("/assets/index-1.css"), "text/css");
  EXPECT_EQ(mime_type("/assets/logo.png"), "image/png");
  EXPECT_EQ(mime_type("/x.unknown"), "application/octet-stream");
}

}  // namespace
}  // namespace korvenal::shell
