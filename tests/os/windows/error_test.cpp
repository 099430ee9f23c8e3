/*
 * Checks the text made from Windows error codes: the system's message, then the code in a fixed
 * suffix. Exact wording is compared for a few codes, with a second wording for Wine, and the
 * remaining tests look at the form alone.
 */
#include "os/error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "test_env.h"

namespace korvenal::os {
namespace {

TEST(OsErrorText, SystemMessageThenTheCode) {
  // Wine's English messages are worded differently from an English Windows'.
  struct Case {
    int code;
    const char* windows;
    const char* wine;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified. (os error 2)",
       "File not found. (os error 2)"},
      {ERROR_ACCESS_DENIED, "Access is denied. (os error 5)", "Access denied. (os error 5)"},
      {WSAECONNREFUSED,
       "No connection could be made because the target machine actively refused it. (os error "
       "10061)",
       "Connection refused. (os error 10061)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os_error_text(c.code), testing::under_wine() ? c.wine : c.windows) << c.code;
  }
}

TEST(OsErrorText, MessageHasNoTrailingLineBreak) {
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_HANDLE,
                         ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_BAD_EXE_FORMAT}) {
    const auto text = os_error_text(code);
    // FormatMessageW ends system messages with a line break. It would sit before the suffix, so
    // the whole text is searched and not just its end.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" (os error " + std::to_string(code) + ")")) << text;
  }
}

TEST(OsErrorText, CodeWithoutAMessageNamesTheLookupFailure) {
  // 0x3FFF0000 is 1073676288 in decimal. With no message to show, the text carries the lookup's
  // own error, 317, instead.
  EXPECT_EQ(os_error_text(0x3FFF0000), "OS Error 1073676288 (FormatMessageW() returned error 317)");
}

TEST(OsErrorText, LastErrorIsTheThreadsLastError) {
  ::SetLastError(ERROR_BROKEN_PIPE);
  // Read directly after it is set, as other system calls in between could overwrite the value.
  EXPECT_EQ(last_os_error(), ERROR_BROKEN_PIPE);
}

}  // namespace
}  // namespace korvenal::os
