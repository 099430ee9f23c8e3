// The GTK shell in this process on a private X server: the real page under the real gate.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "shell/gtk/internal.h"
#include "test_env.h"

// Runs the real GTK shell inside the test process on an Xvfb server that the fixture starts, and
// runs the storage probe as a child program. Suite set-up first points HOME and the XDG variables
// at a folder of its own, so the shell and the children work only there. In the first test the
// page's own get_state call makes the handler inject kProbe; the script collects its outcomes and
// sends them back with a report call, which ends the loop. The expectations on that report
// therefore run after run() has returned. The second test compares what successive probe processes
// print.
extern char** environ;

namespace korvenal::shell {
namespace {

namespace fs = std::filesystem;

// Every check runs in the page, which reports the outcomes in one call.
constexpr const char* kProbe = R"JS((async () => {
  const k = window.__KORVENAL__;
  const outcome = async (p) => { try { return { ok: await p }; } catch (e) { return { error: String(e) }; } };
  const r = {};
  r.frozen = Object.isFrozen(k);
  r.updater = await outcome(k.invoke('plugin:updater|check'));
  r.file = await outcome(k.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }));
  r.javascript = await outcome(k.invoke('plugin:opener|open_url', { url: 'javascript:alert(1)' }));
  r.unknown = await outcome(k.invoke('no_such_command'));
  r.version = await outcome(k.invoke('plugin:app|version'));
  r.visible = await outcome(k.invoke('plugin:window|is_visible'));
  r.badArgs = await outcome(k.invoke('get_state', [1]));
  let delivered;
  const got = new Promise((resolve) => (delivered = resolve));
  await k.listen('probe-event', delivered);
  await k.invoke('emit_probe');
  r.event = await got;
  // What the native side delivers while a listen call is still being answered is not lost,
  // handlers run in the order they were added, and a refused listen keeps no handler.
  const native = window.__KORVENAL_INTERNALS__;
  const seen = [];
  const first = k.listen('early-event', (n) => seen.push(`a${n}`));
  const second = k.listen('early-event', (n) => seen.push(`b${n}`));
  native.dispatch('early-event', 1);
  const stopFirst = await first;
  await second;
  native.dispatch('early-event', 2);
  stopFirst();
  native.dispatch('early-event', 3);
  r.early = seen;
  const refused = [];
  r.refusedListen = await outcome(k.listen('bad event', (n) => refused.push(n)));
  native.dispatch('bad event', 1);
  r.refused = refused;
  location.href = 'https://korvenal.example/away';
  await new Promise((resolve) => setTimeout(resolve, 500));
  r.href = location.href;
  await k.invoke('report', r);
})();)JS";

// The folder and the X server are static and shared by the suite's tests. The storage test expects
// an empty page storage at its start, so a test added here must not leave that entry behind.
class GtkShell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps two runs at the same time out of each other's folder.
    home_ = fs::temp_directory_path() / ("korvenal-gtk-test-" + std::to_string(getpid()));
    fs::create_directories(home_ / "run");
    // The XDG rules want the runtime folder open to its owner alone; this call replaces the mode,
    // so group and others lose their rights.
    fs::permissions(home_ / "run", fs::perms::owner_all);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    // Together with the removal of WAYLAND_DISPLAY below, this makes GTK use the private X server
    // even when the tests are started from a Wayland session.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("WAYLAND_DISPLAY");
    // The usual fallback, a socket named bus in XDG_RUNTIME_DIR, is out of reach too, because that
    // variable already points at the new folder.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Comes last because Xvfb inherits the environment set above. A failed ASSERT in there leaves
    // only start_xvfb, not this function.
    start_xvfb();
  }

  static void TearDownTestSuite() {
    // A pid of 0 means no server was started, and kill(0, ...) would signal the test's whole
    // process group.
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    // The error code overload keeps a file that cannot be removed from throwing out of the
    // tear-down.
    std::error_code error;
    fs::remove_all(home_, error);
  }

  // Xvfb picks a free display and writes its number to the pipe.
  static void start_xvfb() {
    // Plain pipe() leaves both ends inheritable, which the write end needs: Xvfb gets its number
    // as text and writes to it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",    "-displayfd", fd.c_str(),    "-nolisten", "tcp",
                          "-screen", "0",          "1024x768x24", nullptr};
    ASSERT_EQ(posix_spawnp(&xvfb_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Our copy of the write end has to go before the read loop. Otherwise a server that dies
    // without writing would leave the loop waiting for an end of file that never comes.
    close(fds[1]);
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    ASSERT_FALSE(display.empty());
    // Xvfb writes the number once it is ready for clients, so the loop above also waits for the
    // start. For "99" and a newline, DISPLAY becomes ":99".
    setenv("DISPLAY", (":" + display).c_str(), 1);
  }

  static inline fs::path home_;
  static inline pid_t xvfb_ = 0;
};

TEST_F(GtkShell, ThePageReachesOnlyWhatTheGateAllows) {
  auto context = generate_context();
  ASSERT_TRUE(context) << context.error();
  // Where the shell is expected to keep the tray's icon file: checked during set-up, and checked
  // to be gone after the loop.
  const fs::path tray_files = home_ / "run" / ("korvenal-" + std::to_string(getpid()));
  Json report;
  std::vector<std::string> commands;
  std::vector<RunEventKind> run_events;
  bool setup_ran = false;
  // Set here after run() and read by the guard job on the runtime, hence atomic. It is declared
  // before app, so it is destroyed after it.
  std::atomic<bool> finished{false};

  Builder builder;
  builder.plugin(UpdaterPlugin{})
      .plugin(AutostartPlugin{{"--minimized"}})
      .plugin(DeepLinkPlugin{})  // no opener: nothing here may start a browser
      .setup([&](App& app) {
        setup_ran = true;
        EXPECT_NE(app.window("main"), nullptr);
        EXPECT_FALSE(app.window("main")->is_visible());  // created hidden
        EXPECT_EQ(app.app_data_dir(), home_ / "data" / "com.korvenal.desktop");
        {
          // A relative folder is no XDG folder: the default under the home applies.
          korvenal::testing::ScopedEnv relative("XDG_DATA_HOME", "relative/data");
          EXPECT_EQ(app.app_data_dir(), home_ / ".local" / "share" / "com.korvenal.desktop");
        }
        // A guard against a page that never reports.
        asio::post(app.runtime(), [&app, &finished] {
          // 200 rounds of 100 ms give the page about 20 seconds. After that exit code 3 ends the
          // loop, and the check for code 7 fails instead of the test hanging.
          for (int i = 0; i < 200 && !finished; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          if (!finished) (void)app.exit(3);
        });
        // The tray as set-up builds it; without a tray host it stays invisible.
        auto toggle = app.create_menu_item("toggle", "Подключить", true);
        auto status = app.create_menu_item("status", "Не подключено", false);
        EXPECT_TRUE(toggle && status);
        auto icon = app.default_window_icon();
        EXPECT_TRUE(icon.has_value());
        TraySpec tray{"main", *icon, "Korvenal", {*toggle, Separator{}, *status}, false, {}, {}};
        EXPECT_TRUE(app.create_tray(tray).has_value());
        // The file name carries the tray's id, here "main".
        EXPECT_TRUE(fs::is_regular_file(tray_files / "tray-main.png"));
        EXPECT_FALSE(app.create_tray(tray).has_value());  // one icon per id
        EXPECT_NE(app.tray_by_id("main"), nullptr);
        EXPECT_EQ(app.tray_by_id("other"), nullptr);
        EXPECT_TRUE((*toggle)->set_text("Отключить"));
        EXPECT_TRUE(app.tray_by_id("main")->set_tooltip("Korvenal — подключено"));
        // The status of show() is the result of the set-up. The window was hidden until here, so
        // the page's later is_visible call answers true.
        return app.window("main")->show();
      })
      .invoke_handler([&](App& app, Invocation& call) {
        // Recorded before any decision, so the list holds exactly the calls that got past the
        // gate; the counts at the end rely on that.
        commands.push_back(call.command);
        // The page's first call doubles as the sign that its script is running. The probe calls
        // get_state again with [1], and only the refusal before this handler keeps that call from
        // injecting the probe a second time.
        if (call.command == "get_state") {
          call.resolve(Json::object());
          // The cast is unchecked: it relies on the GTK build's windows being PageWindow objects,
          // the type through which evaluate is called here.
          auto* page = static_cast<gtk::PageWindow*>(app.window("main"));
          page->evaluate(kProbe);
        } else if (call.command == "emit_probe") {
          // The probe added its listener before this call and awaits the event through a promise,
          // so it does not matter whether the event or the answer arrives first.
          EXPECT_TRUE(app.emit("probe-event", {{"n", 1}}));
          call.resolve(nullptr);
        } else if (call.command == "report") {
          report = call.args;
          call.resolve(nullptr);
          (void)app.exit(7);
        } else {
          // Declining the call is what gives the page "command no_such_command not found".
          return false;
        }
        return true;
      });
  auto app = builder.build(std::move(*context));
  ASSERT_TRUE(app) << app.error();
  int code = (*app)->run([&](App&, const RunEvent& event) { run_events.push_back(event.kind); });
  // Lets the guard leave its loop at the next 100 ms check if it is still waiting.
  finished = true;

  EXPECT_TRUE(setup_ran);
  // 7 comes only from the report call and 3 only from the guard, so the code tells which of them
  // ended the loop.
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(fs::exists(tray_files)) << "the tray's icon file outlives the loop";
  EXPECT_EQ(run_events, (std::vector<RunEventKind>{RunEventKind::ready, RunEventKind::exit}));
  ASSERT_FALSE(report.is_null()) << "the page never reported";
  // front() needs a non-empty list. The ASSERT above ensures it, since a report means that the
  // handler has recorded calls.
  EXPECT_EQ(commands.front(), "get_state");
  EXPECT_EQ(report["frozen"], true);
  // The probe's outcome() turns a rejected promise into {error: text} and a resolved one into {ok:
  // value}.
  EXPECT_EQ(report["updater"], Json({{"error", "updater|check not allowed"}}));
  EXPECT_EQ(report["file"], Json({{"error", "opener|open_url not allowed for this URL"}}));
  EXPECT_EQ(report["javascript"], Json({{"error", "opener|open_url not allowed for this URL"}}));
  EXPECT_EQ(report["unknown"], Json({{"error", "command no_such_command not found"}}));
  EXPECT_EQ(report["version"], Json({{"ok", "0.7.6"}}));
  EXPECT_EQ(report["visible"], Json({{"ok", true}}));
  EXPECT_EQ(report["badArgs"], Json({{"error", "invalid args for get_state: expected an object"}}));
  EXPECT_EQ(report["event"], Json({{"n", 1}}));
  // Event 1 is dispatched before either listen call is answered and still reaches both handlers.
  // Event 2 reaches both in the order they were added, and after stopFirst() event 3 reaches only
  // b.
  EXPECT_EQ(report["early"], Json({"a1", "b1", "a2", "b2", "b3"}));
  EXPECT_EQ(report["refusedListen"], Json({{"error", "invalid event name bad event"}}));
  EXPECT_EQ(report["refused"], Json::array());
  // The probe set location.href to a foreign address and waited 500 ms; the page is still in
  // place, and only so could it send the report.
  EXPECT_EQ(report["href"], "korvenal-app://localhost/index.html");
  // Set-up ran before the page could call anything, and the bridge gave the page no way
  // around the gate: the refused calls never reached the handler.
  EXPECT_EQ(std::ranges::count(commands, "get_state"), 1);
  // An unknown command does pass the gate; the handler sees it once and declines it.
  EXPECT_EQ(std::ranges::count(commands, "no_such_command"), 1);
}

// The probe's line on standard output, and whether it ended with code 0.
using ProbeRun = std::pair<std::string, bool>;
// Starts the probe with its standard output on a pipe, reads until the probe closes it, then
// collects the exit status.
ProbeRun run_storage_probe(std::vector<std::string> args) {
  args.insert(args.begin(), KORVENAL_STORAGE_PROBE);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change from here until the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {"", false};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Until this copy is closed the read loop cannot see an end of file. After a failed spawn it was
  // the last writer, so the loop ends at once and both descriptors are still closed.
  close(out[1]);
  std::string text;
  char buffer[256];
  // Reading comes before waitpid: a child blocked on a full pipe would never end.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  if (spawned != 0) return {"", false};
  int status = 0;
  waitpid(pid, &status, 0);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // A probe killed by a signal counts as failed, whatever it printed.
  return {text, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// The page keeps a pending e-mail log-in in its local storage across restarts; the web view's
// data lives in the user's state folder, the data folder keeps only the program's own files.
TEST_F(GtkShell, PageStorageOutlivesARestartOutsideTheDataFolder) {
  const std::string entry = R"({"email":"anna@example.com","at":1})";
  EXPECT_EQ(run_storage_probe({"read"}), ProbeRun("null", true));
  // The page stores the entry as a plain string and the probe prints it as JSON, so the expected
  // line is the entry quoted and escaped once more.
  EXPECT_EQ(run_storage_probe({"write", entry}), ProbeRun(Json(entry).dump(), true));
  // A new process, so the value must have come from disk and not from the memory of the run
  // before.
  EXPECT_EQ(run_storage_probe({"read"}), ProbeRun(Json(entry).dump(), true));

  const fs::path state = home_ / ".local" / "state" / "com.korvenal.desktop";
  EXPECT_TRUE(fs::is_directory(state)) << state;
  EXPECT_FALSE(fs::exists(home_ / "data" / "com.korvenal.desktop" / "webview"));
}

}  // namespace
}  // namespace korvenal::shell
