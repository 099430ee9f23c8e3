// The relaunch as administrator through the desktop's consent tool (pkexec), which the tests
// stand in for with a script on the search path.
#include <algorithm>

#include "lib/connect_commands.h"
#include "lib_fixture.h"
#include "state/proxy_record.h"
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
// this instance; otherwise it keeps running and the connect answers the error. What the
// relaunch leaves is the user's setting: given back from the record when our proxy is still
// applied, and left as it is without a record.
TEST_F(Elevation, TheRelaunchLeavesTheUsersProxyAsItIs) {
  struct Case {
    std::string consent_tool;  // body of the stand-in "pkexec"
    const char* answer;
    bool exits;
    bool recorded;
  };
  const testing::Latch elevated_program(root() / "latch");
  const std::string started = testing::consent_tool_holding_the_program(elevated_program);
  const std::vector<Case> cases = {
      {"exit 126", "need_admin", false, false},
      {"exit 127", "need_admin", false, false},
      {started, "relaunching", true, false},
      {started, "relaunching", true, true},
  };
  for (const auto& c : cases) {
    const auto exits_before = app.exit_codes().size();
    ASSERT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "10.1.1.1:3128"));
    if (c.recorded) {
      ASSERT_TRUE(record_user_proxy(data_dir()));
      ASSERT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "127.0.0.1:18080"));
    }
    testing::write_script(root() / "bin" / "pkexec", c.consent_tool);
    EXPECT_EQ(relaunch_elevated_to_connect(app, state()), c.answer);
    if (c.exits) elevated_program.release();
    EXPECT_EQ(app.exit_codes().size() - exits_before, c.exits ? 1u : 0u) << c.answer;
    const auto setting = query_system_proxy();
    EXPECT_EQ(setting->flags, kProxyTypeDirect | kProxyTypeProxy) << c.answer;
    EXPECT_EQ(setting->server, "10.1.1.1:3128");
    EXPECT_FALSE(std::filesystem::exists(data_dir() / kProxyRecordFileName));
  }
  const auto lines = testing::read_lines(data_dir() / "app.log");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.ends_with(" tun: restarting as administrator");
                          }),
            4);
}

}  // namespace
}  // namespace korvenal
