#include "lib/computer_name.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "util/text.h"
#include "windows_test_kit.h"

namespace korvenal {
namespace {

namespace kit = testing::windows;

// The NetBIOS name is the DNS host name's first label, cut to 15 characters and upper-cased.
TEST(ComputerName, IsTheHostNameWhoseFirstLabelTheNetbiosNameIs) {
  const auto name = computer_name();
  ASSERT_TRUE(name.has_value());
  EXPECT_FALSE(name->empty());
  EXPECT_EQ(name->find('.'), std::string::npos) << "the host name without its domain";
  const auto netbios = kit::environment("COMPUTERNAME");
  ASSERT_TRUE(netbios.has_value());
  EXPECT_EQ(ascii_lower(name->substr(0, 15)), ascii_lower(*netbios));
}

}  // namespace
}  // namespace korvenal
