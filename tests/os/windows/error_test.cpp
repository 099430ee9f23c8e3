#include "os/error.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace korvenal::os {
namespace {

TEST(OsErrorText, SystemMessageThenTheCode) {
  struct Case {
    int code;
    const char* expected;
  };
  // Wine's texts, which are the ones Windows has in English for these codes.
  for (const Case c : {
           Case{ERROR_FILE_NOT_FOUND, "File not found. (os error 2)"},
           Case{ERROR_ACCESS_DENIED, "Access denied. (os error 5)"},
           Case{WSAECONNREFUSED, "Connection refused. (os error 10061)"},
       }) {
    EXPECT_EQ(os_error_text(c.code), c.expected) << c.code;
  }
}

TEST(OsErrorText, MessageHasNoTrailingLineBreak) {
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_HANDLE,
                         ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_BAD_EXE_FORMAT}) {
    const auto text = os_error_text(code);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" (os error " + std::to_string(code) + ")")) << text;
  }
}

TEST(OsErrorText, CodeWithoutAMessageNamesTheLookupFailure) {
  EXPECT_EQ(os_error_text(0x3FFF0000), "OS Error 1073676288 (FormatMessageW() returned error 317)");
}

TEST(OsErrorText, LastErrorIsTheThreadsLastError) {
  ::SetLastError(ERROR_BROKEN_PIPE);
  EXPECT_EQ(last_os_error(), ERROR_BROKEN_PIPE);
}

}  // namespace
}  // namespace korvenal::os
