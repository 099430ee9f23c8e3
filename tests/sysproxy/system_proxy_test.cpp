// The portable logic over a backend that records what it is asked to do.
#include "sysproxy/system_proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace korvenal {
namespace {

using ::testing::ElementsAre;

constexpr std::string_view kServer = "127.0.0.1:41080";
// Handed out by the recording backend as its error; the tests expect it back word for word.
constexpr std::string_view kDenied = "InternetSetOption failed: Access is denied. (os error 5)";

// Cuts each character to a single char, which is enough for the plain ASCII names used here.
std::string narrow(const RasEntryName& name) {
  return std::string(name.begin(), name.end());
}

// Writes each set, list and announce request into one list of texts, so a test can compare the
// order across the different kinds of call. Names put into "failing" make that one write fail, and
// the saved state is sampled during each write.
class RecordingBackend final : public SystemProxyBackend {
 public:
  std::vector<RasEntryName> entries;
  std::set<std::string> failing;  // "LAN" or entry names
  std::vector<std::string> calls;
  std::vector<bool> saved_while_setting;

  std::expected<void, std::string> set_connection_proxy(
      const RasEntryName* entry, std::uint32_t flags,
      std::optional<std::string_view> server) override {
    // A null entry stands for the LAN connection.
    const std::string name = entry ? narrow(*entry) : "LAN";
    calls.push_back("set " + name + " " + std::to_string(flags) +
                    (server ? " " + std::string(*server) : ""));
    // Would deadlock if the caller still held the lock.
    saved_while_setting.push_back(lock_saved_proxy()->saved);
    if (failing.contains(name)) return std::unexpected(std::string(kDenied));
    return {};
  }

  std::vector<RasEntryName> ras_entry_names() override {
    calls.push_back("list");
    return entries;
  }

  void announce(std::uint32_t option) override {
    calls.push_back("announce " + std::to_string(option));
  }

  std::optional<SystemProxySetting> query_lan_proxy() override { return std::nullopt; }
};

// The saved state belongs to the whole process, so it is cleared on both sides of a test;
// otherwise flags captured by one test would steer the next one's restore.
class SystemProxyLogic : public ::testing::Test {
 protected:
  void SetUp() override { *lock_saved_proxy() = SavedProxyState{}; }
  void TearDown() override { *lock_saved_proxy() = SavedProxyState{}; }

  // As the after-connect step captures the user's flags before setting its own proxy.
  static void capture_users_flags(std::uint32_t flags) {
    auto state = lock_saved_proxy();
    state->saved = true;
    // Removes the proxy bit, 2: flags 11 are kept as 9, and 5 stays 5.
    state->flags = flags & ~kProxyTypeProxy;
  }

  RecordingBackend backend;
};

TEST_F(SystemProxyLogic, AppliesLanThenEveryEntryThenAnnounces) {
  backend.entries = {u"Office VPN", u"Dial-up"};

  // The result counts the two entries and leaves out the LAN, which is set first.
  EXPECT_EQ(apply_system_proxy(backend, 3, kServer), 2u);
  EXPECT_THAT(
      backend.calls,
      ElementsAre("set LAN 3 127.0.0.1:41080", "list", "set Office VPN 3 127.0.0.1:41080",
                  "set Dial-up 3 127.0.0.1:41080", "announce 95", "announce 39", "announce 37"));
}

TEST_F(SystemProxyLogic, WithoutEntriesOnlyLanIsSet) {
  EXPECT_EQ(apply_system_proxy(backend, 9, std::nullopt), 0u);
  EXPECT_THAT(backend.calls,
              ElementsAre("set LAN 9", "list", "announce 95", "announce 39", "announce 37"));
}

// Nothing follows a refused LAN write: the entries are not even listed and no change is announced.
TEST_F(SystemProxyLogic, LanErrorStopsEverything) {
  backend.entries = {u"Office VPN"};
  backend.failing = {"LAN"};

  auto applied = apply_system_proxy(backend, 3, kServer);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), kDenied);
  EXPECT_THAT(backend.calls, ElementsAre("set LAN 3 127.0.0.1:41080"));
}

// A refused entry, unlike a refused LAN, does not end the run. "Last" is still set, the
// announcements follow, and two of the three entries are counted.
TEST_F(SystemProxyLogic, FailedEntryIsSkippedAndNotCounted) {
  backend.entries = {u"First", u"Broken", u"Last"};
  backend.failing = {"Broken"};

  EXPECT_EQ(apply_system_proxy(backend, 3, kServer), 2u);
  EXPECT_THAT(backend.calls,
              ElementsAre("set LAN 3 127.0.0.1:41080", "list", "set First 3 127.0.0.1:41080",
                          "set Broken 3 127.0.0.1:41080", "set Last 3 127.0.0.1:41080",
                          "announce 95", "announce 39", "announce 37"));
}

// With no captured flags the fallback is 9, direct plus auto-detect. It is written without a
// server, to the LAN and to the entry alike.
TEST_F(SystemProxyLogic, RestoreWithNothingSavedWritesAutoDetectEverywhere) {
  backend.entries = {u"Office VPN"};

  EXPECT_TRUE(restore_system_proxy(backend));
  EXPECT_THAT(backend.calls, ElementsAre("set LAN 9", "list", "set Office VPN 9", "announce 95",
                                         "announce 39", "announce 37"));
}

// The first restore uses up the captured 5, so the second finds nothing saved and falls back to 9.
TEST_F(SystemProxyLogic, SecondRestoreWritesAutoDetect) {
  capture_users_flags(5);

  EXPECT_TRUE(restore_system_proxy(backend));
  EXPECT_TRUE(restore_system_proxy(backend));
  std::vector<std::string> lan_writes;
  for (const std::string& call : backend.calls) {
    if (call.starts_with("set LAN")) lan_writes.push_back(call);
  }
  EXPECT_THAT(lan_writes, ElementsAre("set LAN 5", "set LAN 9"));
}

TEST_F(SystemProxyLogic, RestoreClearsSavedFlagsBeforeWritingEvenWhenItFails) {
  capture_users_flags(5);
  backend.failing = {"LAN"};

  auto restored = restore_system_proxy(backend);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), kDenied);
  // One sample, since the LAN failure stopped the run, and it is false: the saved mark was already
  // cleared when the write began. A failed restore therefore does not keep the flags for another
  // try.
  EXPECT_THAT(backend.saved_while_setting, ElementsAre(false));
  EXPECT_FALSE(lock_saved_proxy()->saved);
}

// One user's flags at three stages: as they were before connecting, as captured, and as written by
// the restore.
struct CapturedFlags {
  std::uint32_t users;
  std::uint32_t stored;
  std::uint32_t restored;
};

class CapturedFlagsTable : public SystemProxyLogic,
                           public ::testing::WithParamInterface<CapturedFlags> {};

TEST_P(CapturedFlagsTable, RestoreGivesTheUsersFlagsBack) {
  const CapturedFlags row = GetParam();
  backend.entries = {u"Office VPN"};
  capture_users_flags(row.users);
  EXPECT_EQ(lock_saved_proxy()->flags, row.stored);

  ASSERT_TRUE(apply_system_proxy(backend, kProxyTypeDirect | kProxyTypeProxy, kServer));
  // Drops the calls made by connecting, so the comparison below sees the restore alone.
  backend.calls.clear();
  ASSERT_TRUE(restore_system_proxy(backend));

  const std::string restored = std::to_string(row.restored);
  EXPECT_THAT(backend.calls,
              ElementsAre("set LAN " + restored, "list", "set Office VPN " + restored,
                          "announce 95", "announce 39", "announce 37"));
}

// Rows 3 and 11 lose the proxy bit at capture and become 1 and 9. In the last row 4 is stored as
// it is, but the restore adds the direct bit and writes 5.
INSTANTIATE_TEST_SUITE_P(UsersFlags, CapturedFlagsTable,
                         ::testing::Values(CapturedFlags{1, 1, 1}, CapturedFlags{3, 1, 1},
                                           CapturedFlags{5, 5, 5}, CapturedFlags{9, 9, 9},
                                           CapturedFlags{11, 9, 9}, CapturedFlags{4, 4, 5}));

}  // namespace
}  // namespace korvenal
