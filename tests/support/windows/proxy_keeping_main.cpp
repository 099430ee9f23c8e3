// Runs the tests and then gives the user's proxy setting back as it was: on Windows the suites
// that connect change the real one, which the next program (or the user) would otherwise find.
#include <gtest/gtest.h>

#include "lan_setting.h"

int main(int argc, char** argv) {
  const auto users_setting = korvenal::testing::windows::read_lan();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (users_setting) korvenal::testing::windows::write_lan(*users_setting);
  return result;
}
