/*
 * Builds zip archives in memory and checks what unpack_zip and install_package put on disk or
 * refuse. Ordinary archives come from make_zip; with_declared_sizes takes one made by libzip and
 * overwrites its size fields, so that headers and data disagree. The unpacking tests use a fresh
 * temporary folder for each case. The install tests start from an old program already in place, so
 * a refused package is judged by that program being whole and the staging folder beside it being
 * gone.
 */
#include "update/linux/package.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <stdexcept>

#include "update_kit.h"

namespace korvenal::update {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::ZipEntry;

// One entry to compress. deflated_zip uses only the name and the data; declared_size takes effect
// in with_declared_sizes and may differ from data.size() in either direction.
struct Deflated {
  std::string name;
  std::string data;
  std::uint32_t declared_size;  // written into both headers in place of the true size
};

// A zip of deflated entries written by libzip, each header then patched to declare the given
// size: how a package lies about what it unpacks to.
std::string deflated_zip(const std::vector<Deflated>& entries) {
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  // The archive takes over one reference to the source and gives it up in zip_close. This extra
  // reference keeps the buffer alive so that the finished bytes can be read afterwards;
  // zip_source_free below releases it.
  zip_source_keep(source);
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, nullptr);
  for (const auto& entry : entries) {
    // The last argument 0 leaves the data owned by the entry, and libzip reads it only when the
    // archive is closed, so entries must stay unchanged until then.
    auto* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    const auto index = zip_file_add(archive, entry.name.c_str(), data, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  }
  // Compression and writing happen in zip_close, so problems with the data show up here and not
  // when the entry is added.
  if (zip_close(archive) != 0) throw std::runtime_error("libzip could not write the archive");
  zip_stat_t stat;
  zip_source_stat(source, &stat);
  std::string bytes(stat.size, '\0');
  zip_source_open(source);
  zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  zip_source_free(source);
  return bytes;
}

// Reads a little-endian number: bytes 0x34 0x12 give 0x1234. The casts matter because a plain char
// may be signed, and a byte of 0x80 or more would then fill the upper bits with ones.
std::uint32_t get16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// Writes the lowest byte first, as zip headers need: 0xF0000000 becomes 00 00 00 F0. The four
// bytes must already exist, since the string is not grown.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Each entry's size field in its local header (at 22) and its central one (at 24), in order.
std::string with_declared_sizes(const std::vector<Deflated>& entries) {
  auto bytes = deflated_zip(entries);
  // The first local header starts at byte 0. The central directory is found by its signature, so
  // no name or compressed data before it may contain those four bytes.
  std::size_t local = 0, central = bytes.find("PK\1\2");
  for (const auto& entry : entries) {
    // The compressed size stays true, as it is needed to find the next local header; only the
    // unpacked size is replaced.
    const auto compressed = get16(bytes, local + 18) | get16(bytes, local + 20) << 16;
    put32(bytes, local + 22, entry.declared_size);
    put32(bytes, central + 24, entry.declared_size);
    // A local record is 30 fixed bytes, the name, the extra field and the data. For "core/short"
    // with no extra field that is 40 bytes plus the compressed size.
    local += 30 + get16(bytes, local + 26) + get16(bytes, local + 28) + compressed;
    // A central record has 46 fixed bytes, then name, extra field and comment, but no file data.
    // Both walks advance once per entry, which relies on the two lists having the same order.
    central +=
        46 + get16(bytes, central + 28) + get16(bytes, central + 30) + get16(bytes, central + 32);
  }
  return bytes;
}

fs::perms permissions_of(const fs::path& path) {
  return fs::status(path).permissions();
}

TEST(PackageNames, RefusesNamesThatCouldLeaveTheFolder) {
  // Dots are refused only as a whole path component: "..a", "a.." and "a/.b" are ordinary names. A
  // closing slash, as in "core/", marks a folder.
  const char* accepted[] = {"korvenal", "core/xray", "core/", "a/b/c.dat", "..a", "a..", "a/.b"};
  for (const char* name : accepted) EXPECT_TRUE(check_entry_name(name).has_value()) << name;
  // Refused even where the path would end up inside the folder again, as "a/.." does. Backslashes
  // and drive letters are refused on Linux too.
  const char* refused[] = {"",         "/etc/passwd", "../x",  "a/../../x",  "..",
                           "a/..",     "./a",         "a/./b", "a//b",       "/",
                           "a\\..\\b", "C:x",         "C:/x",  "//server/x", "a/../b/"};
  for (const char* name : refused) EXPECT_FALSE(check_entry_name(name).has_value()) << name;
  // The length is given because a string_view made from the bare literal would end at the NUL and
  // pass on just "a".
  EXPECT_FALSE(check_entry_name(std::string_view("a\0b", 3)).has_value());
  EXPECT_EQ(check_entry_name("../x").error(), "\"..\" in the update package: \"../x\"");
}

TEST(PackageUnpacking, WritesFilesFoldersAndTheirModes) {
  TempDir dir;
  // Modes are Unix ones in octal: 0100000 marks a regular file and 0040000 a folder, with the
  // permissions in the last three digits. No entry exists for "deep/" or "deep/er/", so unpacking
  // has to create missing parents itself.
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
  EXPECT_NE(fs::status(dir.path() / "korvenal").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(fs::status(dir.path() / "core/geoip.dat").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

// The program may be relaunched with administrator rights: nothing it runs may be writable by
// other users, whatever the archive says.
TEST(PackageUnpacking, InstallsTheArchivesPermissionsWithoutGroupOrOtherWrite) {
  struct Case {
    std::uint32_t archive_mode;
    fs::perms installed;
  };
  // Write permission for group and others is dropped, so 0777 becomes 0755 and 0666 becomes 0644.
  // The owner can always read and write, which turns 0400 into 0600, and a mode of 0 gives 0644.
  const Case cases[] = {
      {0100777, fs::perms(0755)}, {0100666, fs::perms(0644)}, {0100775, fs::perms(0755)},
      {0100700, fs::perms(0700)}, {0100400, fs::perms(0600)}, {0, fs::perms(0644)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_TRUE(unpack_zip(make_zip({{"file", "x", c.archive_mode}}), dir.path()).has_value());
    EXPECT_EQ(permissions_of(dir.path() / "file"), c.installed) << std::oct << c.archive_mode;
  }
}

TEST(PackageUnpacking, StopsEveryEntryAtItsDeclaredSize) {
  const std::string megabyte(1 << 20, '\0');
  struct Case {
    const char* name;
    std::vector<Deflated> entries;
    std::string error;
  };
  // The first two cases have data longer and shorter than declared. In the third, nine entries of
  // 0xF0000000 bytes (3.75 GiB) declare 33.75 GiB together. Each one alone is under 4 GiB, and a
  // 32-bit sum would wrap round to 1.75 GiB, so the total has to be kept in a wider type.
  const Case cases[] = {
      {"inflates past its size",
       {{"big", megabyte, 1000}},
       "corrupt entry in the update package: big"},
      {"ends short of its size",
       {{"core/short", std::string(1000, 'x'), 2000}},
       "corrupt entry in the update package: core/short"},
      {"32 GiB declared in all", std::vector<Deflated>(9, Deflated{"", "x", 0xF0000000u}),
       "the update package unpacks to more than 4 GiB"},
  };
  for (const auto& c : cases) {
    auto entries = c.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The nine copies start without a name and become part0 to part8, because libzip does not
      // add a second entry under a name already taken.
      if (entries[i].name.empty()) entries[i].name = "part" + std::to_string(i);
    }
    TempDir dir;
    auto unpacked = unpack_zip(with_declared_sizes(entries), dir.path());
    ASSERT_FALSE(unpacked.has_value()) << c.name;
    EXPECT_EQ(unpacked.error(), c.error) << c.name;
    std::uintmax_t written = 0;
    for (const auto& file : fs::recursive_directory_iterator(dir.path())) {
      if (file.is_regular_file()) written += file.file_size();
    }
    // 1000 is the size declared for "big" and the true length of "core/short", so whatever is left
    // on disk may not exceed it, although "big" holds 1048576 bytes.
    EXPECT_LE(written, 1000u) << c.name;
  }
}

TEST(PackageSize, RefusesMoreThanTheBoundOrTheFreeSpace) {
  // 64 bits are needed because 4 * kGiB is 2^32, one more than a 32-bit number can hold.
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct Case {
    std::uint64_t declared, available;
    std::string error;  // empty: accepted
  };
  // Both limits are inclusive: exactly 4 GiB passes and so does a package that fills the free
  // space to the last byte. One byte beyond either is refused.
  const Case cases[] = {
      {4 * kGiB, 8 * kGiB, ""},
      {1000, 1000, ""},
      {4 * kGiB + 1, 8 * kGiB, "the update package unpacks to more than 4 GiB"},
      {1000, 999, "not enough free space for the update: it unpacks to 1000 bytes, 999 are free"},
  };
  for (const auto& c : cases) {
    const auto checked = check_unpacked_size(c.declared, c.available);
    EXPECT_EQ(checked.has_value() ? "" : checked.error(), c.error) << c.declared;
  }
}

TEST(PackageUnpacking, RefusesBadEntriesAndBrokenArchives) {
  auto corrupt = make_zip({{"korvenal", "program bytes", 0100755}});
  // The data begins after 30 header bytes and the 8 letters of "korvenal", as long as there is no
  // extra field; index 41 is then its fourth byte.
  corrupt[30 + 8 + 3] ^= 0x20;  // a byte of the data, the CRC left as it was
  struct Case {
    const char* name;
    std::string zip;
    std::string error;
  };
  // An empty error means that any message will do. The type digits 0120000 mark a symbolic link
  // and 0020000 a character device. Cutting the archive to 40 bytes removes the end record from
  // which a zip is opened.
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
    TempDir dir;
    auto unpacked = unpack_zip(c.zip, dir.path());
    ASSERT_FALSE(unpacked.has_value()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(unpacked.error(), c.error) << c.name;
    }
    // From the target folder, "a/../../evil" leads to its parent, so that is where a stray file
    // would appear.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil")) << c.name;
    // Joining an absolute path to a folder with the / operator discards the folder, which is how
    // "/tmp/evil" could be reached.
    EXPECT_FALSE(fs::exists("/tmp/evil")) << c.name;
  }
}

// Puts an old program with its core into a temporary folder before each test, so that success and
// failure can both be told from the contents of these two files.
class PackageInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(program_ / "korvenal", "old program");
    write_file(program_ / "core" / "xray", "old core");
  }
  // The suffix is added to the text of the path, giving "Korvenal.update" beside the program
  // folder; the / operator would give a folder inside it.
  fs::path staging() const { return fs::path(program_.string() + ".update"); }
  void expect_old_program_whole() const {
    EXPECT_EQ(read_file(program_ / "korvenal"), "old program");
    EXPECT_EQ(read_file(program_ / "core" / "xray"), "old core");
    EXPECT_FALSE(fs::exists(staging()));
  }

  TempDir dir_;
  // Must stay below dir_: members are initialised in the order of declaration, and this path is
  // made from dir_.
  fs::path program_ = dir_.path() / "Korvenal";
};

TEST_F(PackageInstall, SwapsTheNewFolderInAndRemovesTheOld) {
  // A staging folder may already exist. Its contents must be cleared before unpacking, or this
  // file would be swapped in with the new program.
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

TEST_F(PackageInstall, TheProgramAndTheCoreAreInstalledExecutableWhateverTheArchiveSays) {
  struct Case {
    std::uint32_t archive_mode;
    fs::perms installed;
  };
  // Execute permission is added where reading is allowed: 0600 becomes 0700 and 0644 becomes 0755.
  // For 0666 the write bits of group and others go as well.
  const Case cases[] = {
      {0, fs::perms(0755)},  // an archiver without Unix modes
      {0100644, fs::perms(0755)},
      {0100600, fs::perms(0700)},
      {0100666, fs::perms(0755)},
  };
  for (const auto& c : cases) {
    // Each round installs over the result of the one before. The core and the data file are given
    // no mode here, so the difference between 0755 and 0644 comes from the install and not from
    // the archive.
    auto zip = make_zip({{"korvenal", "new program", c.archive_mode},
                         {"core/xray", "new core"},
                         {"core/geoip.dat", "data"}});
    auto installed = install_package(zip, program_, "korvenal");
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(permissions_of(program_ / "korvenal"), c.installed) << std::oct << c.archive_mode;
    EXPECT_EQ(permissions_of(program_ / "core" / "xray"), fs::perms(0755));
    EXPECT_EQ(permissions_of(program_ / "core" / "geoip.dat"), fs::perms(0644));
  }
}

// Only a folder that holds nothing but what the package brings is the program's own to swap.
TEST_F(PackageInstall, AFolderThatIsNotTheProgramsOwnIsLeftAlone) {
  write_file(program_ / "other-tool", "someone else's");
  auto zip = make_zip({{"korvenal", "new program", 0100755}, {"core/xray", "new core"}});
  auto installed = install_package(zip, program_, "korvenal");
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error(),
            "the program's folder holds \"other-tool\", which the update package does not; an "
            "update installs only into a folder of its own");
  expect_old_program_whole();
  EXPECT_EQ(read_file(program_ / "other-tool"), "someone else's");

  // Second half: the folder "share" has no entry of its own in the package, only a file below it,
  // and that is enough for it to count as the package's.
  fs::remove(program_ / "other-tool");
  fs::create_directory(program_ / "share");
  zip = make_zip({{"korvenal", "new", 0100755}, {"core/xray", "c"}, {"share/icon.png", "i"}});
  installed = install_package(zip, program_, "korvenal");
  EXPECT_TRUE(installed.has_value()) << "a folder the package fills: " << installed.error();
}

TEST_F(PackageInstall, AFailedInstallLeavesTheOldProgramWhole) {
  struct Case {
    const char* name;
    std::string zip;
    std::string error;
  };
  // The bad name comes after a good entry, so work already done has to be undone too. "korvenal/"
  // is a folder and does not count as the program. The last case declares 3 times 3.75 GiB, or
  // 11.25 GiB.
  const Case cases[] = {
      {"bad entry late in the package",
       make_zip({{"korvenal", "new program", 0100755}, {"../escape", "x"}}),
       "\"..\" in the update package: \"../escape\""},
      {"no program in the package", make_zip({{"core/xray", "new core"}}),
       "the update package has no korvenal"},
      {"program is a folder", make_zip({{"korvenal/", "", 0040755}}),
       "the update package has no korvenal"},
      {"not a zip", "garbage", ""},
      {"more than the bound declared",
       with_declared_sizes({{"korvenal", "new", 0xF0000000u},
                            {"core/xray", "x", 0xF0000000u},
                            {"core/geoip.dat", "g", 0xF0000000u}}),
       "the update package unpacks to more than 4 GiB"},
  };
  // The cases share one program folder without a reset, which works because each of them must
  // leave it unchanged.
  for (const auto& c : cases) {
    auto installed = install_package(c.zip, program_, "korvenal");
    ASSERT_FALSE(installed.has_value()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(installed.error(), c.error) << c.name;
    }
    expect_old_program_whole();
    // "../escape" taken from the staging folder would land here, next to the program.
    EXPECT_FALSE(fs::exists(dir_.path() / "escape")) << c.name;
  }
}

TEST_F(PackageInstall, AMissingProgramFolderIsAnErrorAndNothingIsLeftBehind) {
  auto installed = install_package(make_zip({{"korvenal", "new", 0100755}}),
                                   dir_.path() / "Missing", "korvenal");
  ASSERT_FALSE(installed.has_value());
  EXPECT_FALSE(fs::exists(dir_.path() / "Missing"));
  EXPECT_FALSE(fs::exists(dir_.path() / "Missing.update"));
}

}  // namespace
}  // namespace korvenal::update
