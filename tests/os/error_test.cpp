/*
 * Checks how OS error texts are built: trailing white space goes and the code follows, so a blank
 * message leaves just " (os error 7)".
 */
#include "os/error.h"

#include <gtest/gtest.h>

namespace korvenal::os {
namespace {

TEST(OsErrorText, TrailingWhiteSpaceOfTheMessageIsRemoved) {
  EXPECT_EQ(format_os_error(5, "Access is denied.\r\n"), "Access is denied. (os error 5)");
  EXPECT_EQ(format_os_error(7, " \r\n"), " (os error 7)");
  EXPECT_EQ(format_os_error_without_message(1234, "FormatMessageW", 317),
            "OS Error 1234 (FormatMessageW() returned error 317)");
}

}  // namespace
}  // namespace korvenal::os
