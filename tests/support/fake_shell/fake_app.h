// A recording shell::App for in-process tests: it keeps every event sent, every window
// operation, the tray's texts and the exit requests, and each facility can be told to fail.
#pragma once

#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/state_registry.h"

namespace korvenal::testing {

// Keeps the payload as a JSON value, unlike listeners, which get it as text. Comparing two events
// is therefore independent of how the payload would be formatted.
struct SentEvent {
  std::string name;
  shell::Json payload;
  bool operator==(const SentEvent&) const = default;
};

// Has no mutex, unlike the menu item and the tray, so its operations and fields must be used from
// one thread at a time.
class FakeWindow final : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  shell::Status show() override;
  shell::Status hide() override;
  shell::Status minimize() override;
  shell::Status unminimize() override;
  shell::Status set_focus() override;
  shell::Status start_dragging() override;
  bool is_visible() const override { return visible; }

  // Operations in call order: "show", "hide", "minimize", "unminimize", "focus", "drag".
  std::vector<std::string> operations;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool fail = false;  // every operation fails (and is still recorded)

 private:
  shell::Status record(const char* operation);
  std::string label_;
};

class FakeApp;

// Relabelled on the main thread, as the desktop's menu is (see FakeApp::queue_main_thread).
class FakeMenuItem final : public shell::MenuItem,
                           public std::enable_shared_from_this<FakeMenuItem> {
 public:
  FakeMenuItem(FakeApp& app, std::string id, std::string text, bool enabled)
      : app_(app), id_(std::move(id)), text_(std::move(text)), enabled_(enabled) {}
  const std::string& id() const override { return id_; }
  shell::Status set_text(std::string text) override;
  shell::Status set_enabled(bool enabled) override;
  std::string text() const;
  bool enabled() const;

 private:
  FakeApp& app_;
  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::string id_, text_;
  bool enabled_;
};

// Its tooltip changes on the main thread too.
class FakeTray final : public shell::TrayIcon, public std::enable_shared_from_this<FakeTray> {
 public:
  FakeTray(FakeApp& app, shell::TraySpec spec)
      : spec(std::move(spec)), app_(app), tooltip_(this->spec.tooltip) {}
  const std::string& id() const override { return spec.id; }
  shell::Status set_tooltip(std::string text) override;
  std::string tooltip() const;

  // Stays as it was at creation: set_tooltip changes only tooltip_, so spec.tooltip still tells
  // the initial text.
  shell::TraySpec spec;

 private:
  FakeApp& app_;
  mutable std::mutex mutex_;
  std::string tooltip_;
};

// Every runtime thread kept busy until release (or the end of the hold), so that a task
// spawned meanwhile starts only after what the test does next.
class RuntimeHold {
 public:
  RuntimeHold(asio::thread_pool& pool, int threads);
  ~RuntimeHold() { release(); }
  RuntimeHold(const RuntimeHold&) = delete;
  RuntimeHold& operator=(const RuntimeHold&) = delete;
  void release();

 private:
  // A mutex and a condition rather than std::latch, whose wait can hang with MinGW's library.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    bool open = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// Keeps the attempts and the resulting state apart, so a test can tell a call that failed from one
// that was never made.
class FakeAutostart final : public shell::Autostart {
 public:
  shell::Status enable() override;
  shell::Status disable() override;
  // Ignores the fail switch: with it set, enable and disable report errors but the state can still
  // be queried.
  std::expected<bool, std::string> is_enabled() override { return enabled; }

  std::vector<std::string> calls;  // "enable", "disable"
  bool enabled = false;
  bool fail = false;
};

// Acts as the deep-link plug-in: a lone argument of a registered scheme raises
// "deep-link://new-url" with that argument.
class FakeDeepLink final : public shell::DeepLink {
 public:
  // Must do no more than store the reference, because FakeApp passes itself in while it is still
  // being constructed.
  explicit FakeDeepLink(shell::App& app) : app_(app) {}
  const std::vector<std::string>& schemes() const override { return schemes_; }
  shell::Status register_scheme(std::string_view scheme) override;
  // Never reports a link that the program was started with; links come in only through
  // handle_cli_arguments.
  std::optional<std::string> current() const override { return std::nullopt; }
  void handle_cli_arguments(const std::vector<std::string>& args) override;

  // Schemes that were asked for, including those whose registration was made to fail.
  std::vector<std::string> registered;
  bool fail_registration = false;

 private:
  shell::App& app_;
  std::vector<std::string> schemes_{"korvenal"};
};

// The updater plug-in's configuration as a test sets it: loopback endpoints, a test key and
// a program in a temporary folder.
class FakeUpdater final : public shell::Updater {
 public:
  // The getters return references to the public fields, so a test configures the updater by
  // assigning to them, and the next call sees the new value. A reference obtained earlier follows
  // the change too, so the fields should not be altered while other threads read them.
  const std::vector<std::string>& endpoints() const override { return endpoint_list; }
  const std::string& public_key() const override { return key; }
  const std::filesystem::path& installed_program() const override { return program; }

  std::vector<std::string> endpoint_list;
  std::string key;
  std::filesystem::path program;
};

class FakeApp final : public shell::App {
 public:
  // Thrown by exit_now, which must not return.
  struct ExitNow {
    int code;
  };

  FakeApp();
  ~FakeApp() override;

  shell::Status exit(int code) override;
  [[noreturn]] void exit_now(int code) override;
  void restart() override { ++restarts; }
  void run_on_main_thread(std::function<void()> fn) override;
  asio::thread_pool& runtime() override { return pool_; }

  // Until then, main-thread work runs at once on whatever thread asks. From then on the
  // calling thread is the main thread: work it asks for runs at once, work from any other
  // thread waits until run_main_thread_queue, as on the desktop's event loop.
  void queue_main_thread();
  void run_main_thread_queue();

  [[nodiscard]] std::unique_ptr<RuntimeHold> hold_runtime() {
    return std::make_unique<RuntimeHold>(pool_, kRuntimeThreads);
  }

  const std::string& product_name() const override { return product_; }
  const std::string& version() const override { return version_; }
  const std::string& identifier() const override { return identifier_; }
  std::expected<std::filesystem::path, std::string> app_data_dir() const override;
  std::expected<std::filesystem::path, std::string> resource_dir() const override;
  std::optional<shell::Icon> default_window_icon() const override { return icon; }

  shell::Window* window(std::string_view label) override;

  std::expected<std::shared_ptr<shell::MenuItem>, std::string> create_menu_item(
      std::string id, std::string text, bool enabled) override;
  std::expected<std::shared_ptr<shell::TrayIcon>, std::string> create_tray(
      shell::TraySpec spec) override;
  // Returns null before a tray has been created and for any id other than that of the latest one.
  std::shared_ptr<shell::TrayIcon> tray_by_id(std::string_view id) override;

  shell::Status emit(std::string_view event, const shell::Json& payload) override;
  shell::ListenerId listen(std::string event, shell::EventListener listener) override;
  void unlisten(shell::ListenerId id) override;

  shell::Autostart* autostart() override { return &autostart_plugin; }
  shell::DeepLink* deep_link() override { return &deep_link_plugin; }
  // Clearing has_updater imitates an app without the plug-in, so callers have to cope with null.
  shell::Updater* updater() override { return has_updater ? &updater_plugin : nullptr; }
  shell::Opener* opener() override { return nullptr; }

  // What was recorded.
  std::vector<SentEvent> events() const;
  std::vector<SentEvent> events_named(std::string_view name) const;
  void clear_events();
  std::vector<int> exit_codes() const;
  std::shared_ptr<FakeTray> tray() const;
  std::shared_ptr<FakeMenuItem> menu_item(std::string_view id) const;

  // Settings of the fake.
  std::optional<std::filesystem::path> data_dir;   // none: app_data_dir fails
  std::optional<std::filesystem::path> resources;  // none: resource_dir fails
  std::optional<shell::Icon> icon = shell::Icon{{0x89, 'P', 'N', 'G'}};
  // Affects exit alone; exit_now still records its code and throws.
  bool fail_exit = false;
  // Runs when an exit is requested, so a test can see what had happened by then.
  std::function<void(int)> on_exit;
  bool fail_menu_item = false;
  bool fail_tray = false;
  std::atomic<int> restarts{0};  // asked from worker threads
  FakeWindow main_window{"main"};
  // When false, window("main") returns null just as it does for any other label.
  bool has_main_window = true;
  FakeAutostart autostart_plugin;
  // Receives the app before its private members, the mutex among them, are constructed. That works
  // because the reference is first used when an argument is handled.
  FakeDeepLink deep_link_plugin{*this};
  FakeUpdater updater_plugin;
  bool has_updater = true;

 protected:
  bool manage_any(std::type_index type, std::shared_ptr<void> value) override;
  std::shared_ptr<void> find_any(std::type_index type) override;

 private:
  static constexpr int kRuntimeThreads = 2;
  std::string product_ = "Korvenal", version_ = "0.7.6", identifier_ = "com.korvenal.desktop";
  asio::thread_pool pool_{kRuntimeThreads};
  std::mutex main_queue_mutex_;
  std::optional<std::thread::id> main_thread_;
  std::deque<std::function<void()>> main_queue_;
  shell::StateRegistry registry_;
  mutable std::mutex mutex_;
  std::vector<SentEvent> events_;
  std::vector<int> exit_codes_;
  std::map<std::string, std::shared_ptr<FakeMenuItem>> items_;
  std::shared_ptr<FakeTray> tray_;
  std::map<shell::ListenerId, std::pair<std::string, shell::EventListener>> listeners_;
  shell::ListenerId next_listener_ = 1;
};

}  // namespace korvenal::testing
