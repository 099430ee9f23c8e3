// The running instance in-process: a recording shell, a data root and core folders of the
// test's own, an in-memory credential store and fresh start-up flags.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "api/session_store.h"
#include "core/process.h"
#include "fake_app.h"
#include "lib/core_search.h"
#include "lib/dispatch.h"
#include "lib/launch_flags.h"
#include "lib/setup.h"
#include "memory_credential_store.h"
#include "sleeper.h"
#include "state/app_state.h"
#include "test_env.h"

namespace korvenal::testing {

class LibTest : public ::testing::Test {
 protected:
  LibTest()
      : data_root_("XDG_DATA_HOME", (dir_.path() / "data").string()),
        bin_path_("PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin") {
    app.data_dir = dir_.path() / "data" / "com.korvenal.desktop";
    app.resources = dir_.path() / "resources";
    // Never the tree's core folder nor beside the test program: what a developer keeps there
    // is neither found nor touched.
    use_core_search_folders(CoreSearchFolders{dir_.path() / "program", *app.resources,
                                              dir_.path() / "development-core"});
    use_credential_store(store);
    auto_connect.store(false);
    (void)pending_link.take();
  }
  ~LibTest() override {
    use_credential_store(nullptr);
    use_core_search_folders(std::nullopt);
    if (auto state = app.try_state<AppState>()) {
      if (auto core = state->core_process.take()) stop_core(std::move(*core));
    }
  }

  std::filesystem::path data_dir() const { return *app.data_dir; }
  std::filesystem::path root() const { return dir_.path(); }

  void set_up(bool minimized = false) {
    auto status = setup_app(app, minimized);
    ASSERT_TRUE(status.has_value()) << status.error();
  }

  AppState& state() { return managed_app_state(app); }

  // Hands a call to the dispatcher, as the page does; its one answer may come later.
  std::future<std::expected<shell::Answer, std::string>> dispatch(const std::string& name,
                                                                  shell::Json args) {
    auto answer = std::make_shared<std::promise<std::expected<shell::Answer, std::string>>>();
    auto answered = answer->get_future();
    shell::Invocation call{
        name, std::move(args), "main",
        [answer](std::expected<shell::Answer, std::string> a) { answer->set_value(std::move(a)); }};
    if (!invoke_handler(app, call)) answer->set_value(std::unexpected(std::string("not taken")));
    return answered;
  }

  // Calls a command and waits for its one answer.
  std::expected<shell::Answer, std::string> invoke(const std::string& name, shell::Json args) {
    return dispatch(name, std::move(args)).get();
  }

  // Puts a running core into the state, as a connect would.
  // Gives the process id of the stand-in core.
  int connect_core(std::string server_id, bool tun, std::uint16_t http_port = 18080,
                   std::uint16_t metrics_port = 18081) {
    auto child = spawn_sleeper();
    const int pid = child.id();
    state().core_process.with([&](std::optional<CoreProcess>& slot) {
      slot = CoreProcess{std::move(child), std::move(server_id), 1700000000123,
                         http_port,        metrics_port,         tun};
    });
    return pid;
  }

  TempDir dir_;
  ScopedEnv data_root_, bin_path_;
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  FakeApp app;
};

}  // namespace korvenal::testing
