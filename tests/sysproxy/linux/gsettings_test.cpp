// The GNOME desktop proxy for real, in the private keyfile store that main() sets up.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "sysproxy/system_proxy.h"

namespace korvenal {
namespace {

using ::testing::ElementsAre;

// Lets a unique_ptr drop its GObject reference at the end of the scope.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, ObjectUnref>;

constexpr char kProxy[] = "org.gnome.system.proxy";
constexpr char kHttp[] = "org.gnome.system.proxy.http";
constexpr char kHttps[] = "org.gnome.system.proxy.https";
constexpr char kFtp[] = "org.gnome.system.proxy.ftp";
constexpr char kSocks[] = "org.gnome.system.proxy.socks";
constexpr char kPac[] = "http://wpad.corp.example/proxy.pac";

// A fresh view of the store, as another program on the desktop would have.
Settings settings(const char* schema = kProxy) {
  // Made anew on each call, so that a test reads what reached the store and not a value remembered
  // by an object it already holds.
  return Settings(g_settings_new(schema));
}

// GLib hands over an allocated copy, which is copied into the string and then freed. The temporary
// settings object lives until the end of the statement that reads from it.
std::string get_string(const char* schema, const char* key) {
  gchar* value = g_settings_get_string(settings(schema).get(), key);
  std::string text = value;
  g_free(value);
  return text;
}

int get_int(const char* schema, const char* key) {
  return g_settings_get_int(settings(schema).get(), key);
}

std::vector<std::string> ignore_hosts() {
  gchar** hosts = g_settings_get_strv(settings().get(), "ignore-hosts");
  // The array ends with a null pointer, so its length must be counted first; an empty array gives
  // an empty list.
  std::vector<std::string> list(hosts, hosts + g_strv_length(hosts));
  g_strfreev(hosts);
  return list;
}

// A failed assertion here leaves only this helper. The test is marked as failed but goes on with
// its next line.
void set_string(const char* schema, const char* key, const char* value) {
  ASSERT_TRUE(g_settings_set_string(settings(schema).get(), key, value));
}

void set_int(const char* schema, const char* key, int value) {
  ASSERT_TRUE(g_settings_set_int(settings(schema).get(), key, value));
}

// Takes the key names from the schema itself, so a key that no test names is put back to its
// default too. It covers one schema's own keys and not those of its children.
void reset_all(const char* schema) {
  Settings view = settings(schema);
  GSettingsSchema* described = nullptr;
  // This property read hands over a reference, which the unref at the end gives back.
  g_object_get(view.get(), "settings-schema", &described, nullptr);
  gchar** keys = g_settings_schema_list_keys(described);
  for (gchar** key = keys; *key != nullptr; ++key) g_settings_reset(view.get(), *key);
  g_strfreev(keys);
  g_settings_schema_unref(described);
}

class GnomeDesktopProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* schema : {kProxy, kHttp, kHttps, kFtp, kSocks}) {
      reset_all(schema);
    }
  }

  static SavedProxyState capture() {
    auto captured = capture_system_proxy();
    EXPECT_TRUE(captured) << captured.error();
    return captured.value_or(SavedProxyState{});
  }

  static void connect_on(std::string_view server) {
    auto applied = apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, server);
    ASSERT_TRUE(applied) << applied.error();
    // The result counts the phone-book entries that were set besides the main connection, and
    // there are none on this desktop.
    EXPECT_EQ(*applied, 0u);
  }

  // A proxy of the user's own, set up before the program runs.
  static void set_users_manual_proxy() {
    set_string(kHttp, "host", "proxy.corp.example");
    set_int(kHttp, "port", 3128);
    set_ignore_hosts({"*.corp.example", nullptr});
  }

  static void set_ignore_hosts(std::initializer_list<const gchar*> hosts) {
    std::vector<const gchar*> strv(hosts);
    ASSERT_TRUE(g_settings_set_strv(settings().get(), "ignore-hosts", strv.data()));
  }
};

TEST_F(GnomeDesktopProxy, ApplyThenQueryRoundTrip) {
  connect_on("127.0.0.1:41080");

  auto read = query_system_proxy();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->flags, kProxyTypeDirect | kProxyTypeProxy);
  EXPECT_EQ(read->server, "127.0.0.1:41080");

  EXPECT_EQ(get_string(kProxy, "mode"), "manual");
  for (const char* protocol : {kHttp, kHttps}) {
    EXPECT_EQ(get_string(protocol, "host"), "127.0.0.1") << protocol;
    EXPECT_EQ(get_int(protocol, "port"), 41080) << protocol;
  }
  EXPECT_THAT(ignore_hosts(),
              ElementsAre("localhost", "127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/16",
                          "172.17.0.0/16", "172.18.0.0/16", "172.19.0.0/16", "172.20.0.0/16",
                          "172.21.0.0/16", "172.22.0.0/16", "172.23.0.0/16", "172.24.0.0/16",
                          "172.25.0.0/16", "172.26.0.0/16", "172.27.0.0/16", "172.28.0.0/16",
                          "172.29.0.0/16", "172.30.0.0/16", "172.31.0.0/16", "192.168.0.0/16"));
}

// The flags are a sum: 1 direct, 2 proxy, 4 autoconfig URL, 8 auto-detect. Mode "auto" reads as 1
// + 4 = 5 with a URL and as 1 + 8 = 9 without one. In mode "manual" a stored URL makes no
// difference, so the last row stays 3.
TEST_F(GnomeDesktopProxy, QueryReadsTheModeAsFlags) {
  struct Row {
    const char* mode;
    const char* autoconfig_url;
    std::uint32_t flags;
  };
  for (const Row& row : {Row{"none", "", 1}, Row{"manual", "", 3}, Row{"auto", "", 9},
                         Row{"auto", kPac, 5}, Row{"manual", kPac, 3}}) {
    set_string(kProxy, "mode", row.mode);
    set_string(kProxy, "autoconfig-url", row.autoconfig_url);
    auto read = query_system_proxy();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->flags, row.flags) << row.mode << " " << row.autoconfig_url;
    // No host was set since the reset, so even mode "manual" yields an empty server.
    EXPECT_EQ(read->server, "");
  }
}

TEST_F(GnomeDesktopProxy, FlagsWithoutServerChangeOnlyTheMode) {
  struct Row {
    std::uint32_t flags;
    const char* mode;
  };
  set_users_manual_proxy();
  set_string(kProxy, "autoconfig-url", kPac);
  for (const Row& row :
       {Row{1, "none"}, Row{9, "auto"}, Row{5, "auto"}, Row{3, "manual"}, Row{0, "none"}}) {
    ASSERT_TRUE(apply_system_proxy(row.flags, std::nullopt));
    EXPECT_EQ(get_string(kProxy, "mode"), row.mode) << row.flags;
    EXPECT_EQ(get_string(kProxy, "autoconfig-url"), kPac);
    EXPECT_EQ(get_string(kHttp, "host"), "proxy.corp.example");
    EXPECT_EQ(get_int(kHttp, "port"), 3128);
    EXPECT_THAT(ignore_hosts(), ElementsAre("*.corp.example"));
  }
}

TEST_F(GnomeDesktopProxy, CaptureReadsEveryKeyThatApplyingReplaces) {
  set_users_manual_proxy();
  set_string(kProxy, "mode", "manual");
  set_string(kProxy, "autoconfig-url", kPac);
  set_string(kHttps, "host", "secure.corp.example");
  set_int(kHttps, "port", 3129);
  set_string(kFtp, "host", "ftp.corp.example");
  set_int(kFtp, "port", 2121);
  set_string(kSocks, "host", "socks.corp.example");
  set_int(kSocks, "port", 1080);

  const SavedProxyState captured = capture();
  EXPECT_TRUE(captured.connections.empty());
  EXPECT_EQ(captured.desktop, (DesktopProxyOptions{"manual",
                                                   kPac,
                                                   {"*.corp.example"},
                                                   {"proxy.corp.example", 3128},
                                                   {"secure.corp.example", 3129},
                                                   {"ftp.corp.example", 2121},
                                                   {"socks.corp.example", 1080}}));
}

// What the user had comes back key for key after our proxy was applied over it.
TEST_F(GnomeDesktopProxy, RestoreGivesTheUsersSettingBackExactly) {
  struct Row {
    const char* what;
    std::function<void()> users_setting;
  };
  const Row rows[] = {
      {"no proxy (defaults)", [] {}},
      {"no proxy, with a server of their own kept",
       [] {
         set_users_manual_proxy();
         set_string(kProxy, "mode", "none");
       }},
      {"their own manual proxy",
       [] {
         set_users_manual_proxy();
         set_string(kProxy, "mode", "manual");
       }},
      {"an automatic-configuration script",
       [] {
         set_string(kProxy, "mode", "auto");
         set_string(kProxy, "autoconfig-url", kPac);
       }},
      {"automatic detection", [] { set_string(kProxy, "mode", "auto"); }},
      {"no hosts that go direct", [] { set_ignore_hosts({nullptr}); }},
      {"a socks proxy",
       [] {
         set_string(kSocks, "host", "socks.corp.example");
         set_int(kSocks, "port", 1080);
         set_string(kProxy, "mode", "manual");
       }},
  };
  for (const Row& row : rows) {
    SetUp();
    row.users_setting();
    const SavedProxyState before = capture();
    const std::string mode = get_string(kProxy, "mode");
    const auto hosts = ignore_hosts();
    connect_on("127.0.0.1:41080");

    ASSERT_TRUE(restore_system_proxy(before)) << row.what;
    EXPECT_EQ(capture(), before) << row.what;
    EXPECT_EQ(get_string(kProxy, "mode"), mode) << row.what;
    EXPECT_EQ(ignore_hosts(), hosts) << row.what;
  }
}

TEST_F(GnomeDesktopProxy, UsersOwnProxyComesBack) {
  set_users_manual_proxy();
  set_string(kProxy, "mode", "manual");
  const SavedProxyState before = capture();
  connect_on("127.0.0.1:41080");

  ASSERT_TRUE(restore_system_proxy(before));
  auto read = query_system_proxy();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->flags, kProxyTypeDirect | kProxyTypeProxy);
  EXPECT_EQ(read->server, "proxy.corp.example:3128");
  EXPECT_THAT(ignore_hosts(), ElementsAre("*.corp.example"));
}

TEST_F(GnomeDesktopProxy, StaleLocalProxyIsSeenByQuery) {
  // Left behind by a run that ended without restoring.
  set_string(kProxy, "mode", "manual");
  set_string(kHttp, "host", "127.0.0.1");
  set_int(kHttp, "port", 40999);

  auto stale = query_system_proxy();
  ASSERT_TRUE(stale);
  EXPECT_TRUE(stale->flags & kProxyTypeProxy);
  EXPECT_EQ(stale->server, "127.0.0.1:40999");
}

TEST_F(GnomeDesktopProxy, AutoconfigUrlSurvivesConnectAndDisconnect) {
  set_string(kProxy, "mode", "auto");
  set_string(kProxy, "autoconfig-url", kPac);
  const SavedProxyState before = capture();

  connect_on("127.0.0.1:41080");
  EXPECT_EQ(get_string(kProxy, "mode"), "manual");
  EXPECT_EQ(get_string(kProxy, "autoconfig-url"), kPac);

  ASSERT_TRUE(restore_system_proxy(before));
  EXPECT_EQ(get_string(kProxy, "mode"), "auto");
  EXPECT_EQ(get_string(kProxy, "autoconfig-url"), kPac);
  auto read = query_system_proxy();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->flags, kProxyTypeDirect | kProxyTypeAutoProxyUrl);
}

// A saved setting from a damaged record: refused whole, before anything is written.
TEST_F(GnomeDesktopProxy, ValuesTheDesktopDoesNotTakeAreRefusedAndChangeNothing) {
  struct Row {
    std::function<void(DesktopProxyOptions&)> damage;
    std::string error;
  };
  const Row rows[] = {
      {[](DesktopProxyOptions& d) { d.mode = "sometimes"; },
       "GSettings: org.gnome.system.proxy mode does not take 'sometimes'"},
      {[](DesktopProxyOptions& d) { d.socks.port = 70000; },
       "GSettings: org.gnome.system.proxy.socks port does not take 70000"},
  };
  for (const Row& row : rows) {
    connect_on("127.0.0.1:41080");
    SavedProxyState saved = capture();
    const SavedProxyState ours = saved;
    saved.desktop->http = {"proxy.corp.example", 3128};
    row.damage(*saved.desktop);

    auto restored = restore_system_proxy(saved);
    ASSERT_FALSE(restored) << row.error;
    EXPECT_EQ(restored.error(), row.error);
    EXPECT_EQ(capture(), ours) << row.error;
  }
}

TEST_F(GnomeDesktopProxy, ServerThatIsNotHostAndPortIsRefusedAndChangesNothing) {
  for (const char* server : {"127.0.0.1", "127.0.0.1:", ":41080", "127.0.0.1:0", "127.0.0.1:65536",
                             "127.0.0.1:41080x", "127.0.0.1:-1"}) {
    auto applied = apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, server);
    ASSERT_FALSE(applied) << server;
    EXPECT_EQ(applied.error(), std::string("GSettings: proxy server is not host:port: ") + server);
    EXPECT_EQ(get_string(kProxy, "mode"), "none");
    EXPECT_EQ(get_string(kHttp, "host"), "");
  }
}

TEST_F(GnomeDesktopProxy, ThereAreNoPhoneBookEntries) {
  EXPECT_TRUE(ras_entry_names().empty());
}

// Run by ctest with data folders that hold no schemas.
// The program's main loop dispatches the store's own events (the keyfile store reloading the
// file it has just written) while the runtime's threads set and read the proxy.
TEST_F(GnomeDesktopProxy, SetsAndReadsFromSeveralThreadsBesideARunningMainLoop) {
  std::atomic<bool> done{false};
  // Each iteration may block until an event arrives, so setting the flag alone would not end this
  // thread.
  std::thread main_loop([&] {
    while (!done) g_main_context_iteration(nullptr, TRUE);
  });
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([&, worker] {
      // The four workers use ports 41000 to 41003, so their writes really differ and compete.
      const std::string server = "127.0.0.1:" + std::to_string(41000 + worker);
      for (int round = 0; round < 40; ++round) {
        auto applied = apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, server);
        auto read = query_system_proxy();
        // The server read back is not compared, because another worker may have set its own in
        // between. The proxy bit must be there whoever wrote last.
        if (!applied || !read || (read->flags & kProxyTypeProxy) == 0) ++failures;
      }
    });
  }
  for (auto& thread : workers) thread.join();
  // The flag goes first and the wakeup second. The other way round, the loop could wake, see the
  // flag still false and block again, and the join would never return.
  done = true;
  g_main_context_wakeup(nullptr);
  main_loop.join();
  EXPECT_EQ(failures, 0);
}

TEST(WithoutSchema, QueryFailsAndApplyAndRestoreExplain) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, kProxy, TRUE) : nullptr;
  if (schema != nullptr) {
    g_settings_schema_unref(schema);
    GTEST_SKIP() << "the desktop proxy schema is installed here";
  }
  constexpr std::string_view kNoSchema =
      "GSettings: schema org.gnome.system.proxy is not installed";

  EXPECT_FALSE(query_system_proxy());
  auto applied = apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "127.0.0.1:41080");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), kNoSchema);
  auto captured = capture_system_proxy();
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error(), kNoSchema);
  auto restored = restore_system_proxy(SavedProxyState{{}, DesktopProxyOptions{}});
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), kNoSchema);
}

}  // namespace
}  // namespace korvenal
