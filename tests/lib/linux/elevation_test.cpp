// The relaunch as administrator through the desktop's consent tool (pkexec), which the tests
// stand in for with a script on the search path.
#include <algorithm>

#include "lib/connect_commands.h"
#include "lib_fixture.h"
#include "sysproxy/system_proxy.h"

namespace korvenal {
namespace {

using testing::LibTest;

class Elevation : public LibTest {
 protected:
  Elevation() {
    set_up(true);
    std::filesystem::create_directories(root() / "bin");
  }
};

// Declined (126), not authorised (127) or started: only a start of the elevated program ends
// this instance; otherwise it keeps running and the connect answers the error.
TEST_F(Elevation, TheRelaunchLeavesTheUsersProxyAsItIs) {
  struct Case {
    std::string consent_tool;  // body of the stand-in "pkexec"
    const char* answer;
    bool exits;
  };
  const testing::Latch elevated_program(root() / "latch");
  const std::vector<Case> cases = {
      {"exit 126", "need_admin", false},
      {"exit 127", "need_admin", false},
      {testing::consent_tool_holding_the_program(elevated_program), "relaunching", true},
  };
  for (const auto& c : cases) {
    lock_saved_proxy()->saved = false;
    ASSERT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "10.1.1.1:3128"));
    testing::write_script(root() / "bin" / "pkexec", c.consent_tool);
    EXPECT_EQ(relaunch_elevated_to_connect(app, state()), c.answer);
    if (c.exits) elevated_program.release();
    EXPECT_EQ(app.exit_codes(), c.exits ? std::vector<int>{0} : std::vector<int>{});
    // Nothing of the user's was saved, so nothing is written over their own proxy.
    const auto setting = query_system_proxy();
    EXPECT_EQ(setting->flags, kProxyTypeDirect | kProxyTypeProxy) << c.answer;
    EXPECT_EQ(setting->server, "10.1.1.1:3128");
  }
  const auto lines = testing::read_lines(data_dir() / "app.log");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.ends_with(" tun: restarting as administrator");
                          }),
            3);
}

}  // namespace
}  // namespace korvenal
