/*
 * Checks the text for Linux error codes and that last_os_error() reads the calling thread's errno.
 * ENOENT, 2, for example, ends in (os error 2).
 */
#include "os/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace korvenal::os {
namespace {

TEST(OsErrorText, SystemMessageThenTheCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(ECONNREFUSED), "Connection refused (os error 111)");
}

// strerror_r() rejects codes it does not know with EINVAL, which is 22.
TEST(OsErrorText, CodeWithoutAMessageNamesTheLookupFailure) {
  EXPECT_EQ(os_error_text(4242), "OS Error 4242 (strerror_r() returned error 22)");
  EXPECT_EQ(os_error_text(-1), "OS Error -1 (strerror_r() returned error 22)");
}

TEST(OsErrorText, LastErrorIsTheThreadsErrno) {
  errno = EPIPE;
  EXPECT_EQ(last_os_error(), EPIPE);
}

}  // namespace
}  // namespace korvenal::os
