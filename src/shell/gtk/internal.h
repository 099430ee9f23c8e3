// The GTK shell's pieces as they see each other. Toolkit types are only forward-declared here;
// the .cpp files include the toolkit.
#pragma once

#include <asio/thread_pool.hpp>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/builder.h"
#include "shell/process.h"
#include "shell/single_instance.h"
#include "shell/state_registry.h"

// Same typedefs as in GLib and GTK. C++ accepts a repeated identical typedef, so a file may
// include both this header and the toolkit.
typedef struct _GMainLoop GMainLoop;
typedef struct _GtkWidget GtkWidget;

namespace korvenal::shell::gtk {

class ShellApp;

// One window with its web view, showing a page of the embedded front end.
class PageWindow final : public Window {
 public:
  // Creates the window but shows no page yet; load does that later, from ShellApp::run.
  PageWindow(ShellApp& app, const WindowConfig& config, const Icon& icon);
  ~PageWindow() override;

  const std::string& label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status set_focus() override;
  Status start_dragging() override;
  bool is_visible() const override;
  // This and the other queries without override are not part of Window, so run_operation works on
  // PageWindow pointers to reach them.
  bool is_focused() const;
  bool is_minimized() const;
  const std::string& title() const { return title_; }

  void load();
  // Script calls into the page (main thread).
  void evaluate(const std::string& script);
  // Settles the page's call with this id. When ok is false, value carries the error text.
  void resolve(std::uint64_t id, bool ok, const Answer& value);
  // Called for each event whatever the page listens to; picking the handlers is up to the page.
  void dispatch(std::string_view event, const Json& payload);

  ShellApp& app() { return app_; }
  // Goes into the permission check together with the label, so it decides what the page may call.
  std::string origin() const;
  GtkWidget* widget() const { return window_; }

 private:
  // The application owns its windows and outlives them; its destructor clears them first.
  ShellApp& app_;
  std::string label_;
  std::string title_;
  std::string page_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
};

// The application: the loop, the windows, the tray, the bridge and the plug-ins.
class ShellApp final : public App, public Application {
 public:
  // listener is empty when the single-instance plug-in was not asked for.
  ShellApp(Builder::Parts parts, Context context, std::optional<InstanceListener> listener);
  ~ShellApp() override;

  // build_application calls this once, before it hands the application out and before run.
  std::expected<void, std::string> start();

  // App
  Status exit(int code) override;
  [[noreturn]] void exit_now(int code) override;
  void restart() override;
  void run_on_main_thread(std::function<void()> fn) override;
  // Worker threads for the back end. Work that touches windows has to return through
  // run_on_main_thread.
  asio::thread_pool& runtime() override { return pool_; }
  const std::string& product_name() const override { return context_.config.product_name; }
  const std::string& version() const override { return context_.config.version; }
  const std::string& identifier() const override { return context_.config.identifier; }
  std::expected<std::filesystem::path, std::string> app_data_dir() const override;
  std::expected<std::filesystem::path, std::string> resource_dir() const override;
  std::optional<Icon> default_window_icon() const override { return context_.icon; }
  Window* window(std::string_view label) override;
  std::expected<std::shared_ptr<MenuItem>, std::string> create_menu_item(std::string id,
                                                                         std::string text,
                                                                         bool enabled) override;
  std::expected<std::shared_ptr<TrayIcon>, std::string> create_tray(TraySpec spec) override;
  std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) override;
  Status emit(std::string_view event, const Json& payload) override;
  ListenerId listen(std::string event, EventListener listener) override;
  void unlisten(ListenerId id) override;
  // Null unless the matching plug-in was listed, so callers must test it; the same holds for the
  // three accessors below.
  Autostart* autostart() override { return autostart_.get(); }
  DeepLink* deep_link() override { return deep_link_.get(); }
  Updater* updater() override { return updater_.get(); }
  Opener* opener() override { return opener_.get(); }

  // Application
  App& app() override { return *this; }
  // Blocks until the loop ends and returns the exit code. After a restart request it does not
  // return: the process is replaced or ends with an error.
  int run(RunEventHandler on_run_event) override;

  // From the windows.
  void on_page_message(PageWindow& window, std::string_view message);
  bool on_close_requested(PageWindow& window);
  void on_focus_changed(PageWindow& window);
  void on_second_start();
  const Config& config() const { return context_.config; }

 protected:
  bool manage_any(std::type_index type, std::shared_ptr<void> value) override;
  std::shared_ptr<void> find_any(std::type_index type) override;

 private:
  void install_plugins();
  void handle_call(PageWindow& window, std::uint64_t id, std::string name, Json args);
  std::expected<Json, std::string> run_operation(PageWindow& window, std::string_view operation,
                                                 const Json& args);
  // Main thread only, because it calls into the pages; emit is the way in from other threads.
  void deliver(const std::string& event, const Json& payload);
  void remove_trays();

  // install_plugins empties the plug-in entries, while setup and the handlers stay here and are
  // used throughout the run.
  Builder::Parts parts_;
  Context context_;
  // Has to stay alive as long as the loop watches its descriptor.
  std::optional<InstanceListener> listener_;
  StateRegistry states_;
  asio::thread_pool pool_{runtime_thread_count()};
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> running_{false};
  // Atomic because emit and exit read it on the calling thread, which may be a worker.
  std::atomic<bool> loop_gone_{false};
  // This and the two flags below are plain members: exit and restart change them inside
  // invoke_on_main, not on the calling thread.
  int exit_code_ = 0;
  bool restart_ = false;
  bool quit_requested_ = false;
  // Owns the windows; erasing an entry destroys the window, and an empty list after a close ends
  // the program.
  std::vector<std::unique_ptr<PageWindow>> windows_;
  std::mutex trays_mutex_;  // the tray is looked up from worker threads too
  std::vector<std::shared_ptr<TrayIcon>> trays_;
  // Guards listeners_ and next_listener_. It must not be held while a listener runs, since
  // listeners may call listen or unlisten.
  std::mutex listeners_mutex_;
  // Ordered by id, so the listeners of one event are called in the order they were added.
  std::map<ListenerId, std::pair<std::string, EventListener>> listeners_;
  ListenerId next_listener_ = 1;
  // The plug-in objects are created by install_plugins and stay null for plug-ins not listed.
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<DeepLink> deep_link_;
  std::unique_ptr<Updater> updater_;
  std::unique_ptr<Opener> opener_;
  SecondInstanceHandler on_second_instance_;
  unsigned signal_sources_[2] = {0, 0};
  unsigned instance_source_ = 0;
};

// Plug-ins and the tray, built by the application.
std::unique_ptr<Autostart> make_autostart(const Config& config, std::vector<std::string> args);
std::unique_ptr<DeepLink> make_deep_link(App& app, const Config& config);
std::unique_ptr<Updater> make_updater(const Config& config);
std::unique_ptr<Opener> make_opener();
std::shared_ptr<MenuItem> make_menu_item(App& app, std::string id, std::string text, bool enabled);
std::expected<std::shared_ptr<TrayIcon>, std::string> make_tray(App& app, TraySpec spec);
// Removes the icon files the trays of this process were shown from.
void remove_tray_files();
// Removes the icon folders that processes of this user left behind when they were killed (the
// folders of processes that no longer run); making a tray does so first.
void remove_stale_tray_folders();

}  // namespace korvenal::shell::gtk
