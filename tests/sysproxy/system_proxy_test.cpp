// The portable logic over a backend that records what it is asked to do.
#include "sysproxy/system_proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace korvenal {
namespace {

using ::testing::ElementsAre;

constexpr std::string_view kServer = "127.0.0.1:41080";
constexpr std::string_view kDenied = "InternetSetOption failed: Access is denied. (os error 5)";

// Turns each character of the name into one char, which holds only for ASCII names such as the
// ones used here.
std::string narrow(const RasEntryName& name) {
  return std::string(name.begin(), name.end());
}

// Writes one line of text to calls for each set, list, announce and write back, so a test can
// compare the whole sequence, order included. Querying or capturing a proxy leaves no line.
class RecordingBackend final : public SystemProxyBackend {
 public:
  std::vector<RasEntryName> entries;
  std::set<std::string> failing;  // "LAN" or entry names
  std::vector<std::string> calls;

  std::expected<void, std::string> set_connection_proxy(
      const RasEntryName* entry, std::uint32_t flags,
      std::optional<std::string_view> server) override {
    const std::string name = entry ? narrow(*entry) : "LAN";
    // The line is recorded before the failure check, so a refused attempt shows up in calls as
    // well. Without a server nothing follows the flags, as in "set LAN 9".
    calls.push_back("set " + name + " " + std::to_string(flags) +
                    (server ? " " + std::string(*server) : ""));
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

  std::expected<SavedProxyState, std::string> capture_proxy() override { return SavedProxyState{}; }

  std::expected<void, std::string> write_back(const SavedProxyState& saved) override {
    calls.push_back("write back " + std::to_string(saved.connections.size()));
    // Restoring fails under the same "LAN" key as set_connection_proxy; entry names in failing
    // have no effect here.
    if (failing.contains("LAN")) return std::unexpected(std::string(kDenied));
    return {};
  }
};

class SystemProxyLogic : public ::testing::Test {
 protected:
  RecordingBackend backend;
};

TEST_F(SystemProxyLogic, AppliesLanThenEveryEntryThenAnnounces) {
  backend.entries = {u"Office VPN", u"Dial-up"};

  // The result counts phone-book entries only: two entries give 2 although three connections are
  // set.
  EXPECT_EQ(apply_system_proxy(backend, 3, kServer), 2u);
  // ElementsAre wants exactly these calls in this order, so an extra, missing or early
  // announcement fails the test.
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

TEST_F(SystemProxyLogic, LanErrorStopsEverything) {
  backend.entries = {u"Office VPN"};
  backend.failing = {"LAN"};

  auto applied = apply_system_proxy(backend, 3, kServer);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), kDenied);
  // The absent "list" shows that the entries are not even asked for once the LAN connection has
  // failed.
  EXPECT_THAT(backend.calls, ElementsAre("set LAN 3 127.0.0.1:41080"));
}

TEST_F(SystemProxyLogic, FailedEntryIsSkippedAndNotCounted) {
  backend.entries = {u"First", u"Broken", u"Last"};
  backend.failing = {"Broken"};

  // Three entries are tried and one fails, so 2 is returned, and "Last" is still set after
  // "Broken".
  EXPECT_EQ(apply_system_proxy(backend, 3, kServer), 2u);
  EXPECT_THAT(backend.calls,
              ElementsAre("set LAN 3 127.0.0.1:41080", "list", "set First 3 127.0.0.1:41080",
                          "set Broken 3 127.0.0.1:41080", "set Last 3 127.0.0.1:41080",
                          "announce 95", "announce 39", "announce 37"));
}

TEST_F(SystemProxyLogic, RestoreWritesTheSavedSettingBackThenAnnounces) {
  // One saved connection, which is where the 1 in "write back 1" comes from.
  const SavedProxyState saved{{{std::nullopt, 1, "10.1.1.1:3128", std::nullopt}}, std::nullopt};

  EXPECT_TRUE(restore_system_proxy(backend, saved));
  EXPECT_THAT(backend.calls,
              ElementsAre("write back 1", "announce 95", "announce 39", "announce 37"));
}

TEST_F(SystemProxyLogic, FailedRestoreAnnouncesNothing) {
  backend.failing = {"LAN"};

  auto restored = restore_system_proxy(backend, SavedProxyState{});
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), kDenied);
  // An empty state has no connections, hence the 0. The error has to come back without a single
  // announcement.
  EXPECT_THAT(backend.calls, ElementsAre("write back 0"));
}

}  // namespace
}  // namespace korvenal
