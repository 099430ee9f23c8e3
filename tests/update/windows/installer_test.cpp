/*
 * Follows an update package from its bytes to a running installer: telling its kind, naming and
 * writing the file, building the command and starting it. For the start itself, this test program
 * serves as the package. The copy finds the path of a report file in its environment, writes down
 * how it was started and exits before any test runs. OwnTemporaryFolder gives a test its own
 * temporary folder, so the tests can check exactly what was written and what was left behind.
 */
#include "update/windows/installer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "own_temporary_folder.h"
#include "windows_test_kit.h"

namespace korvenal::update::windows {
namespace {

namespace kit = testing::windows;
namespace fs = std::filesystem;
using nlohmann::json;

// Environment variable holding the path of the report. A child process inherits it, and its
// presence is what tells the copy to report.
constexpr const char* kReport = "KORVENAL_CHILD_INSTALLER_REPORT";
const std::string kMsiStart("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// As a stand-in installer (a copy of this program): report how it was started, and end.
const bool kChildRun = [] {
  // Runs while globals are initialised, before main. Without this early exit the copy would run
  // the whole test suite, including the test that starts it.
  if (auto report = kit::environment(kReport)) {
    // With an error code, a failing current_path gives an empty path; an exception thrown during
    // initialisation would end the process.
    std::error_code error;
    const json started = {{"program", os::utf8_from_wide(kit::own_program().wstring())},
                          {"args", kit::own_arguments()},
                          {"folder", os::utf8_from_wide(fs::current_path(error).wstring())}};
    // Written under another name and then renamed, so a file at the report path is a complete one.
    auto part = os::wide_from_utf8(*report) + L".part";
    testing::write_file(part, started.dump());
    fs::rename(part, os::wide_from_utf8(*report));
    // Ends at once, without destructors or exit handlers. The 0 is the exit code that the
    // launching test expects.
    std::_Exit(0);
  }
  return false;
}();

std::string text_of(const fs::path& path) {
  return os::utf8_from_wide(path.wstring());
}

fs::path system_folder() {
  std::wstring folder(MAX_PATH, L'\0');
  // On success the call returns the length without the closing NUL, so the resize cuts the buffer
  // to the path itself.
  folder.resize(GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size())));
  return folder;
}

TEST(InstallerKind, ComesFromTheFirstBytes) {
  struct Case {
    std::string bytes;
    std::optional<InstallerKind> kind;
  };
  // All eight bytes of the MSI start must match: seven of them, or a different last one, give no
  // kind. Two bytes are enough for a program, but they must come first and in capitals.
  const Case cases[] = {
      {kMsiStart + "rest of the package", InstallerKind::msi},
      {kMsiStart, InstallerKind::msi},
      {kMsiStart.substr(0, 7), std::nullopt},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE0", std::nullopt},
      {std::string("MZ\x90\0\x03", 5), InstallerKind::executable},
      {"MZ", InstallerKind::executable},
      {"M", std::nullopt},
      {"mz", std::nullopt},
      {"ZM", std::nullopt},
      {" MZ", std::nullopt},
      {"PK\x03\x04", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installer_kind(c.bytes), c.kind) << ::testing::PrintToString(c.bytes);
}

TEST(InstallerFileName, CarriesTheVersionAndOnlyASemanticVersion) {
  struct Case {
    std::string version;
    InstallerKind kind;
    std::optional<std::wstring> name;
  };
  // Requiring a semantic version keeps separators and colons out of the file name, while a
  // pre-release and build part such as "-rc.1+build.5" is carried over unchanged.
  const Case cases[] = {
      {"0.8.0", InstallerKind::msi, L"Korvenal-0.8.0-setup.msi"},
      {"0.8.0", InstallerKind::executable, L"Korvenal-0.8.0-setup.exe"},
      {"1.0.0-rc.1+build.5", InstallerKind::msi, L"Korvenal-1.0.0-rc.1+build.5-setup.msi"},
      {"..\\..\\Startup\\x", InstallerKind::executable, std::nullopt},
      {"0.8.0/../x", InstallerKind::executable, std::nullopt},
      {"0.8.0:stream", InstallerKind::msi, std::nullopt},
      {"", InstallerKind::msi, std::nullopt},
  };
  for (const auto& c : cases) {
    auto name = installer_file_name(c.version, c.kind);
    ASSERT_EQ(name.has_value(), c.name.has_value()) << c.version;
    if (c.name) {
      EXPECT_EQ(*name, *c.name);
    } else {
      EXPECT_EQ(name.error(), "invalid update version \"" + c.version + "\"");
    }
  }
}

TEST(WriteInstaller, WritesTheBytesInANewFolderOfItsOwnEachTime) {
  OwnTemporaryFolder temp;
  // NUL, CR LF and 0x1A are bytes that text handling on Windows may convert or stop at, so equal
  // contents prove a binary write. The explicit length keeps the leading NUL from ending the
  // string.
  const std::string bytes = kMsiStart + std::string("\0\xFF\r\n\x1A end", 8);
  auto first = write_installer(bytes, L"Korvenal-0.8.0-setup.msi");
  auto second = write_installer(bytes, L"Korvenal-0.8.0-setup.msi");
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  for (const auto& file : {*first, *second}) {
    // Two levels up, since the file lies in a "Korvenal-update-" folder and that lies directly in
    // the temporary folder.
    EXPECT_EQ(file.parent_path().parent_path(), temp.path()) << text_of(file);
    EXPECT_TRUE(file.parent_path().filename().wstring().starts_with(L"Korvenal-update-"));
    EXPECT_EQ(file.filename(), L"Korvenal-0.8.0-setup.msi");
    EXPECT_EQ(testing::read_file(file), bytes);
  }
  // Both files have the same name, so separate folders are what keeps the second from replacing
  // the first.
  EXPECT_NE(first->parent_path(), second->parent_path());
  EXPECT_EQ(temp.entries().size(), 2u);
}

TEST(WriteInstaller, AFolderThatCannotBeMadeIsAnError) {
  OwnTemporaryFolder temp;
  // Windows looks at TMP before TEMP when it picks the temporary folder, so both are pointed at a
  // folder that does not exist.
  testing::ScopedEnv tmp("TMP", text_of(temp.path() / "missing"));
  testing::ScopedEnv temp_variable("TEMP", text_of(temp.path() / "missing"));
  auto written = write_installer("MZ", L"Korvenal-0.8.0-setup.exe");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("cannot create ")) << written.error();
  EXPECT_TRUE(temp.entries().empty());
}

TEST(InstallerCommand, RunsMsiexecFromTheSystemFolderOrTheProgramItself) {
  struct Case {
    InstallerKind kind;
    fs::path file;
    fs::path program;
    std::wstring parameters;
  };
  const fs::path plain = L"C:\\Temp\\Korvenal-update-1\\Korvenal-0.8.0-setup.msi";
  // The blank in the user folder is what calls for quotes around the path after /i; the path
  // without one is passed bare.
  const fs::path blank = L"C:\\Users\\Анна Ли\\Temp\\Korvenal-update-1\\Korvenal-0.8.0-setup.msi";
  const fs::path program = L"C:\\Users\\Анна Ли\\Temp\\Korvenal-update-1\\Korvenal-0.8.0-setup.exe";
  // msiexec is expected with its full path, so that it is not searched for by name. An installer
  // program needs no quotes even with a blank in its path, as the path is kept apart from the
  // parameters.
  const Case cases[] = {
      {InstallerKind::msi, plain, system_folder() / L"msiexec.exe",
       L"/i " + plain.wstring() + L" /passive"},
      {InstallerKind::msi, blank, system_folder() / L"msiexec.exe",
       L"/i \"" + blank.wstring() + L"\" /passive"},
      {InstallerKind::executable, program, program, L"/P /R"},
  };
  for (const auto& c : cases) {
    auto command = installer_command(c.kind, c.file);
    ASSERT_TRUE(command.has_value()) << command.error();
    EXPECT_EQ(command->program, c.program) << text_of(c.file);
    EXPECT_EQ(command->parameters, c.parameters) << text_of(c.file);
    EXPECT_EQ(command->folder, c.file.parent_path()) << text_of(c.file);
  }
}

TEST(LaunchInstaller, StartsTheWrittenProgramInItsFolderWithThePassiveSwitches) {
  testing::TempDir reports;  // before the temporary folder moves into one of the test's own
  OwnTemporaryFolder temp;
  const auto report = reports.path() / "started.json";
  // Has to be set before the launch, since a child gets its environment when it is created.
  testing::ScopedEnv told(kReport, text_of(report));
  // A Windows program begins with "MZ", so these bytes are taken for an executable installer and
  // written as a setup.exe.
  const auto package = testing::read_file(kit::own_program());

  auto started = launch_installer(package, "0.8.0");
  ASSERT_TRUE(started.has_value()) << started.error();
  ASSERT_TRUE(started->valid());
  // Once the process has ended, the exit code is final and the report has been written; reading
  // either earlier would be a race.
  ASSERT_EQ(WaitForSingleObject(started->get(), INFINITE), WAIT_OBJECT_0);
  // Starts at 1 so that the check for 0 cannot pass on a value that was never filled in.
  DWORD code = 1;
  ASSERT_TRUE(GetExitCodeProcess(started->get(), &code));
  EXPECT_EQ(code, 0u);

  const auto folders = temp.entries();
  ASSERT_EQ(folders.size(), 1u);
  const auto file = folders.front() / L"Korvenal-0.8.0-setup.exe";
  EXPECT_EQ(testing::read_file(file), package);
  const auto seen = json::parse(testing::read_file(report));
  EXPECT_EQ(fs::path(os::wide_from_utf8(seen["program"].get<std::string>())), file);
  EXPECT_EQ(seen["args"], json({"/P", "/R"}));
  // The working folder of the installer is the new folder that holds it, not the one the tests run
  // in.
  EXPECT_EQ(fs::path(os::wide_from_utf8(seen["folder"].get<std::string>())), folders.front());
}

TEST(LaunchInstaller, WritesAndStartsNothingForAPackageItCannotUse) {
  struct Case {
    const char* name;
    std::string package;
    std::string version;
    std::string error;
  };
  // One input is wrong in each case: the first two have a good version, and the last begins with
  // "MZ" so that only its version can be refused.
  const Case cases[] = {
      {"a zip", "PK\x03\x04 program folder", "0.8.0",
       "the update package is not a Windows installer (neither an MSI package nor a program)"},
      {"empty", "", "0.8.0",
       "the update package is not a Windows installer (neither an MSI package nor a program)"},
      {"a version that is a path", "MZ program", "..\\..\\x",
       "invalid update version \"..\\..\\x\""},
  };
  for (const auto& c : cases) {
    OwnTemporaryFolder temp;
    auto started = launch_installer(c.package, c.version);
    ASSERT_FALSE(started.has_value()) << c.name;
    EXPECT_EQ(started.error(), c.error) << c.name;
    // Kind and version must therefore both be checked before the folder is created.
    EXPECT_TRUE(temp.entries().empty()) << c.name;
  }
}

TEST(LaunchInstaller, AnInstallerThatCannotBeStartedIsAnErrorAndLeavesNothingBehind) {
  OwnTemporaryFolder temp;
  // The first two bytes pass the kind check, so the file is written and the failure comes only
  // when Windows is asked to start it.
  auto started = launch_installer("MZ but no program after all", "0.8.0");
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().starts_with("cannot start the update installer ")) << started.error();
  // Only the end of the path is compared, as the name of the folder differs from run to run. The
  // colon separates it from the reason.
  EXPECT_NE(started.error().find("Korvenal-0.8.0-setup.exe: "), std::string::npos)
      << started.error();
  // The file was already on disk when the start failed, so both it and its folder have to be
  // removed again.
  EXPECT_TRUE(temp.entries().empty());
}

}  // namespace
}  // namespace korvenal::update::windows
