// The WinINet backend against the system's own WinINet (Wine's in the test run). Every case
// starts from a state it writes into the proxy setting of the user who runs the tests; that
// user's own setting is put back at the end.
#include <windows.h>
// After <windows.h>, which it needs.
#include <gtest/gtest.h>
#include <wininet.h>

#include <ostream>
#include <string>

#include "lan_setting.h"
#include "os/windows/wide.h"
#include "proxy_read_back.h"
#include "sysproxy/system_proxy.h"

namespace korvenal {
namespace {

using testing::windows::LanSetting;
using testing::windows::read_lan;
using testing::windows::write_lan;

constexpr std::string_view kServer = "127.0.0.1:41080";
constexpr char kUsersServer[] = "10.1.1.1:3128";
constexpr char kUsersBypass[] = "intranet.example";

// What a read gives after `written` was set: Windows gives everything back as written; Wine
// changes the flags (proxy_read_back.h) and keeps no bypass list at all.
LanSetting as_read_back(LanSetting written) {
  written.flags = testing::proxy_flags_as_read_back(written.flags);
  if (testing::under_wine()) written.bypass.clear();
  return written;
}

class WinInetProxy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { users_setting = read_lan(); }
  static void TearDownTestSuite() {
    if (users_setting) write_lan(*users_setting);
  }

  // A setting of the user's own: direct, with a server and bypass list of theirs.
  void SetUp() override {
    ASSERT_TRUE(write_lan(kProxyTypeDirect, L"10.1.1.1:3128", L"intranet.example"));
  }

  // query_system_proxy's answer, with the bypass list read beside it.
  static void expect_lan(std::uint32_t flags, std::string_view server, std::string_view bypass) {
    const auto read = query_system_proxy();
    ASSERT_TRUE(read.has_value());
    const auto raw = read_lan();
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ((LanSetting{read->flags, read->server, raw->bypass}),
              as_read_back({flags, std::string(server), std::string(bypass)}));
  }

  static inline std::optional<LanSetting> users_setting;
};

struct Applied {
  std::uint32_t flags;
  std::optional<std::string_view> server;
  std::string_view server_read;
  std::string_view bypass_read;
};

void PrintTo(const Applied& row, std::ostream* out) {
  *out << "flags " << row.flags << " server " << row.server.value_or("none");
}

class AppliedSetting : public WinInetProxy, public ::testing::WithParamInterface<Applied> {};

TEST_P(AppliedSetting, ReadsBack) {
  const Applied& row = GetParam();
  auto applied = apply_system_proxy(row.flags, row.server);
  ASSERT_TRUE(applied.has_value()) << applied.error();
  EXPECT_EQ(*applied, ras_entry_names().size()) << "every phone-book entry is set";
  expect_lan(row.flags, row.server_read, row.bypass_read);
}

// With a server the bypass list is written in the same call; without one both texts stay.
INSTANTIATE_TEST_SUITE_P(
    FlagsAndServer, AppliedSetting,
    ::testing::Values(Applied{3, kServer, kServer, PROXY_BYPASS_LIST},
                      Applied{11, "127.0.0.1:50123", "127.0.0.1:50123", PROXY_BYPASS_LIST},
                      Applied{3, "прокси.local:8080", "прокси.local:8080", PROXY_BYPASS_LIST},
                      Applied{1, std::nullopt, kUsersServer, kUsersBypass},
                      Applied{5, std::nullopt, kUsersServer, kUsersBypass},
                      Applied{9, std::nullopt, kUsersServer, kUsersBypass}));

TEST_F(WinInetProxy, CaptureReadsTheLanConnectionFirstAndEveryEntry) {
  const auto captured = capture_system_proxy();
  ASSERT_TRUE(captured.has_value()) << captured.error();
  ASSERT_EQ(captured->connections.size(), 1 + ras_entry_names().size());
  const ConnectionProxyOptions& lan = captured->connections.front();
  EXPECT_FALSE(lan.entry);
  const auto raw = read_lan();
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ((LanSetting{lan.flags, lan.server.value_or(""), lan.bypass.value_or("")}), *raw);
  EXPECT_EQ(lan.server, kUsersServer);
  EXPECT_FALSE(captured->desktop);
}

// What the user had comes back whole, server and bypass list included, after our proxy.
TEST_F(WinInetProxy, RestoreGivesTheUsersSettingBackExactly) {
  struct Users {
    std::uint32_t flags;
    const wchar_t* server;
    const wchar_t* bypass;
  };
  for (const Users& users : {Users{kProxyTypeDirect, L"10.1.1.1:3128", L"intranet.example"},
                             Users{kProxyTypeDirect | kProxyTypeProxy, L"10.1.1.1:3128", nullptr},
                             Users{kProxyTypeDirect | kProxyTypeAutoProxyUrl, nullptr, nullptr}}) {
    ASSERT_TRUE(write_lan(users.flags, users.server, users.bypass));
    const auto before = read_lan();
    const auto captured = capture_system_proxy();
    ASSERT_TRUE(captured.has_value()) << captured.error();
    ASSERT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, kServer));
    expect_lan(kProxyTypeDirect | kProxyTypeProxy, kServer, PROXY_BYPASS_LIST);

    ASSERT_TRUE(restore_system_proxy(*captured).has_value());
    EXPECT_EQ(read_lan(), before) << users.flags;
    EXPECT_EQ(capture_system_proxy(), captured) << users.flags;
  }
}

TEST_F(WinInetProxy, ReadWithoutServerGivesEmptyServer) {
  ASSERT_TRUE(write_lan(kProxyTypeDirect, nullptr, nullptr));
  const auto read = query_system_proxy();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->flags, as_read_back({kProxyTypeDirect, "", ""}).flags);
  EXPECT_EQ(read->server, "");
}

TEST_F(WinInetProxy, UnpairedSurrogateInTheServerReadsAsReplacement) {
  std::wstring server = L"127.0.0.1:";
  server += static_cast<wchar_t>(0xD800);  // a high surrogate with no low one after it
  server += L"1";
  ASSERT_TRUE(write_lan(kProxyTypeDirect | kProxyTypeProxy, server.c_str(), nullptr));
  EXPECT_EQ(query_system_proxy()->server, "127.0.0.1:\uFFFD1");
}

TEST_F(WinInetProxy, WinesPhoneBookIsEmpty) {
  if (!testing::under_wine()) GTEST_SKIP() << "the phone book of a real Windows may hold entries";
  EXPECT_TRUE(ras_entry_names().empty());
}

}  // namespace
}  // namespace korvenal
