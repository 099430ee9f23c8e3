#include <gtest/gtest.h>

#include "own_temporary_folder.h"
#include "update/install.h"

namespace korvenal::update {
namespace {

TEST(UpdatePlatform, IsTheManifestsWindowsName) {
  EXPECT_EQ(update_platform(), "windows-x86_64");
}

// A failed install returns, so the program keeps running; only a started installer ends it.
TEST(InstallVerifiedPackage, APackageThatIsNoInstallerIsAnErrorAndTheProgramGoesOn) {
  OwnTemporaryFolder temp;
  auto installed =
      install_verified_package("PK\x03\x04 a zip", temp.path() / "korvenal.exe", "0.8.0");
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error(),
            "the update package is not a Windows installer (neither an MSI package nor a program)");
  EXPECT_TRUE(temp.entries().empty());
}

}  // namespace
}  // namespace korvenal::update
