/*
 * Drives the handling of an update package from the name of a single entry up to the exchange of a
 * whole program folder. Packages are zips built in memory by make_zip, with Unix modes where they
 * matter, and are unpacked below temporary folders. The unpacking tests look at the files written
 * and at the error texts. The install tests start from an old program on disk and check that it is
 * either replaced completely or left as it was, with no working folder remaining beside it.
 */
#include "update/linux/package.h"

#include <gtest/gtest.h>

#include "update_kit.h"

namespace korvenal::update {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::ZipEntry;

TEST(PackageNames, RefusesNamesThatCouldLeaveTheFolder) {
  // Dots are refused only as a whole path component: "..a", "a.." and "a/.b" are ordinary names. A
  // trailing slash, as in "core/", marks a folder.
  const char* accepted[] = {"korvenal", "core/xray", "core/", "a/b/c.dat", "..a", "a..", "a/.b"};
  for (const char* name : accepted) EXPECT_TRUE(check_entry_name(name).has_value()) << name;
  // The check goes by components and does not resolve the path: "a/../b/" would stay inside the
  // folder and is still refused. Backslashes and drive letters are refused on Linux too.
  const char* refused[] = {"",         "/etc/passwd", "../x",  "a/../../x",  "..",
                           "a/..",     "./a",         "a/./b", "a//b",       "/",
                           "a\\..\\b", "C:x",         "C:/x",  "//server/x", "a/../b/"};
  for (const char* name : refused) EXPECT_FALSE(check_entry_name(name).has_value()) << name;
  // The explicit length keeps the NUL in the name. Without it the view would end at "a", which is
  // an acceptable name.
  EXPECT_FALSE(check_entry_name(std::string_view("a\0b", 3)).has_value());
  EXPECT_EQ(check_entry_name("../x").error(), "\"..\" in the update package: \"../x\"");
}

TEST(PackageUnpacking, WritesFilesFoldersAndTheirModes) {
  TempDir dir;
  // No entry announces "deep/" or "deep/er/", so unpacking has to create the parents itself. That
  // file also carries mode 0 and must still be readable afterwards.
  auto zip = make_zip({{"korvenal", "#!new", 0100755},
                       {"core/", "", 0040755},
                       {"core/geoip.dat", "geo", 0100644},
                       {"deep/er/file.txt", "text", 0},
                       {"empty", "", 0100600}});
  ASSERT_TRUE(unpack_zip(zip, dir.path()).has_value());
  EXPECT_EQ(read_file(dir.path() / "korvenal"), "#!new");
  EXPECT_EQ(read_file(dir.path() / "core/geoip.dat"), "geo");
  EXPECT_EQ(read_file(dir.path() / "deep/er/file.txt"), "text");
  EXPECT_EQ(read_file(dir.path() / "empty"), "");
  // Only the owner's execute bit is compared; the other permission bits are not pinned.
  EXPECT_NE(fs::status(dir.path() / "korvenal").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(fs::status(dir.path() / "core/geoip.dat").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

TEST(PackageUnpacking, RefusesBadEntriesAndBrokenArchives) {
  auto corrupt = make_zip({{"korvenal", "program bytes", 0100755}});
  // Index 41: 30 bytes of fixed local header, 8 of the name "korvenal", then the fourth byte of
  // the data. A longer name or an extra field in the header would shift it.
  corrupt[30 + 8 + 3] ^= 0x20;  // a byte of the data, the CRC left as it was
  struct Case {
    const char* name;
    std::string zip;
    std::string error;
  };
  // The upper octal digits of a mode are the file type: 0120000 is a symbolic link, whose content
  // is its target, and 0020000 a character device. The truncated zip keeps 40 bytes and so loses
  // the directory at its end.
  const Case cases[] = {
      {"absolute name", make_zip({{"/tmp/evil", "x"}}),
       "absolute name in the update package: \"/tmp/evil\""},
      {"dot-dot", make_zip({{"ok", "x"}, {"a/../../evil", "x"}}),
       "\"..\" in the update package: \"a/../../evil\""},
      {"symbolic link", make_zip({{"link", "/etc", 0120777}}),
       "symbolic link in the update package: link"},
      {"device", make_zip({{"dev", "", 0020644}}), "special file in the update package: dev"},
      {"duplicate file", make_zip({{"a", "1"}, {"a", "2"}}), ""},  // libzip refuses it on opening
      {"file and folder of one name", make_zip({{"a", "1"}, {"a/", "", 0040755}}),
       "duplicate name in the update package: a"},
      {"corrupt data", corrupt, "corrupt entry in the update package: korvenal"},
      {"not a zip", "not a zip at all", ""},
      {"truncated", make_zip({{"korvenal", "x"}}).substr(0, 40), ""},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that files unpacked before a refusal cannot meet the next
    // case.
    TempDir dir;
    auto unpacked = unpack_zip(c.zip, dir.path());
    ASSERT_FALSE(unpacked.has_value()) << c.name;
    // An empty expected text means that only the failure counts, not its wording.
    if (!c.error.empty()) {
      EXPECT_EQ(unpacked.error(), c.error) << c.name;
    }
    // "a/../../evil" climbs one level above the target folder, so this is where it would land.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil")) << c.name;
    EXPECT_FALSE(fs::exists("/tmp/evil")) << c.name;
  }
}

class PackageInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(program_ / "korvenal", "old program");
    write_file(program_ / "core" / "xray", "old core");
  }
  // Appends to the folder's name instead of using "/", which gives the sibling "Korvenal.update".
  // It has to match the name install_package works with, or the checks on it would prove nothing.
  fs::path staging() const { return fs::path(program_.string() + ".update"); }
  void expect_old_program_whole() const {
    EXPECT_EQ(read_file(program_ / "korvenal"), "old program");
    EXPECT_EQ(read_file(program_ / "core" / "xray"), "old core");
    EXPECT_FALSE(fs::exists(staging()));
  }

  // Must stay before program_, whose initializer calls dir_.path(); members are initialized in the
  // order of declaration.
  TempDir dir_;
  fs::path program_ = dir_.path() / "Korvenal";
};

TEST_F(PackageInstall, SwapsTheNewFolderInAndRemovesTheOld) {
  // A staging folder from an earlier run must be emptied first, otherwise this file would be
  // swapped in along with the new program.
  write_file(staging() / "leftover", "from an interrupted install");
  auto zip = make_zip({{"korvenal", "new program", 0100755}, {"core/xray", "new core", 0100755}});
  auto installed = install_package(zip, program_, "korvenal");
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(read_file(program_ / "korvenal"), "new program");
  EXPECT_EQ(read_file(program_ / "core" / "xray"), "new core");
  EXPECT_FALSE(fs::exists(program_ / "leftover"));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(program_.string() + ".old"));
}

TEST_F(PackageInstall, AFailedInstallLeavesTheOldProgramWhole) {
  struct Case {
    const char* name;
    std::string zip;
    std::string error;
  };
  // In the first case a good program entry precedes the bad one, so a refusal halfway must also
  // clear the staging folder. "korvenal/" has the right name but is a folder, which does not count
  // as the program.
  const Case cases[] = {
      {"bad entry late in the package",
       make_zip({{"korvenal", "new program", 0100755}, {"../escape", "x"}}),
       "\"..\" in the update package: \"../escape\""},
      {"no program in the package", make_zip({{"core/xray", "new core"}}),
       "the update package has no korvenal"},
      {"program is a folder", make_zip({{"korvenal/", "", 0040755}}),
       "the update package has no korvenal"},
      {"not a zip", "garbage", ""},
  };
  // The cases share one program folder without a new SetUp, so each relies on the one before
  // having left it whole.
  for (const auto& c : cases) {
    auto installed = install_package(c.zip, program_, "korvenal");
    ASSERT_FALSE(installed.has_value()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(installed.error(), c.error) << c.name;
    }
    expect_old_program_whole();
    // Seen from the staging folder, "../escape" is a file directly in dir_.
    EXPECT_FALSE(fs::exists(dir_.path() / "escape")) << c.name;
  }
}

TEST_F(PackageInstall, AMissingProgramFolderIsAnErrorAndNothingIsLeftBehind) {
  // The package itself is good, so the failure comes from the folder: an install replaces an
  // existing program and does not create one.
  auto installed = install_package(make_zip({{"korvenal", "new", 0100755}}),
                                   dir_.path() / "Missing", "korvenal");
  ASSERT_FALSE(installed.has_value());
  EXPECT_FALSE(fs::exists(dir_.path() / "Missing"));
  EXPECT_FALSE(fs::exists(dir_.path() / "Missing.update"));
}

}  // namespace
}  // namespace korvenal::update
