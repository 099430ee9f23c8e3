// The desktop shell as the back end sees it: the event loop, the window, the tray, the bridge to
// the page, managed state and the plug-ins. Portable: the GTK implementation lives in shell/gtk,
// the WebView2 one will sit beside it behind the same interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <variant>
#include <vector>

namespace asio {
class thread_pool;
}

namespace korvenal::shell {

using Json = nlohmann::json;
// A command's answer. Its objects keep the order they were built in, so records reach the page
// with their members in declaration order; values built from Json stay in ascending order.
using Answer = nlohmann::ordered_json;
using Status = std::expected<void, std::string>;

class App;

// ---- Windows -------------------------------------------------------------------------------

// Main thread only (every shell callback runs there).
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  // Starts a move of the window by the pointer, as a press on a title bar would.
  virtual Status start_dragging() = 0;
  virtual bool is_visible() const = 0;
};

enum class WindowEventKind { close_requested, focus_changed };

struct WindowEvent {
  WindowEventKind kind;
  // For close_requested: set by the handler to keep the window open.
  bool prevent_close = false;
};

using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;

// ---- Tray ----------------------------------------------------------------------------------

// Relabelling works from any thread; the change is applied on the main thread.
class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_text(std::string text) = 0;
  virtual Status set_enabled(bool enabled) = 0;
};

struct Separator {};
using MenuEntry = std::variant<std::shared_ptr<MenuItem>, Separator>;

// An icon image as PNG bytes; the shell keeps its own copy.
struct Icon {
  std::vector<unsigned char> png;
};

struct TrayMenuEvent {
  std::string id;  // the clicked item's id
};

enum class TrayIconEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

struct TrayIconEvent {
  TrayIconEventKind kind;
  MouseButton button;
  ButtonState state;
};

using TrayMenuHandler = std::function<void(App&, const TrayMenuEvent&)>;
using TrayIconHandler = std::function<void(App&, const TrayIconEvent&)>;

struct TraySpec {
  std::string id;
  Icon icon;
  std::string tooltip;
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = true;
  TrayMenuHandler on_menu;
  TrayIconHandler on_icon;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_tooltip(std::string text) = 0;  // any thread
};

// ---- Bridge --------------------------------------------------------------------------------

// Answers one page call; callable once from any thread (later calls are dropped).
using Resolver = std::function<void(std::expected<Answer, std::string>)>;

// A call of one of the program's own commands, already past the permission check.
struct Invocation {
  std::string command;
  Json args;  // always an object
  std::string window;
  Resolver resolve;
};

// True when the handler took the call (answered now or later); false leaves it to the shell,
// which answers with its unknown-command error.
using InvokeHandler = std::function<bool(App&, Invocation&)>;

// An event as a back-end listener receives it; the payload is JSON text.
struct Event {
  std::string name;
  std::string payload;
};

using ListenerId = std::uint64_t;
using EventListener = std::function<void(App&, const Event&)>;

// ---- Plug-ins ------------------------------------------------------------------------------

// A second start hands its arguments (program path first) and working folder over, then ends.
using SecondInstanceHandler =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

struct SingleInstancePlugin {
  SecondInstanceHandler on_second_instance;
};
struct UpdaterPlugin {};
struct AutostartPlugin {
  std::vector<std::string> args;  // what the start-up entry passes to the program
};
struct DeepLinkPlugin {};
struct OpenerPlugin {};

using Plugin = std::variant<SingleInstancePlugin, UpdaterPlugin, AutostartPlugin, DeepLinkPlugin,
                            OpenerPlugin>;

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual std::expected<bool, std::string> is_enabled() = 0;
};

class DeepLink {
 public:
  virtual ~DeepLink() = default;
  // The schemes the configuration lists for desktops ("korvenal").
  virtual const std::vector<std::string>& schemes() const = 0;
  // Makes the desktop hand links of the scheme to this program, for the current user.
  virtual Status register_scheme(std::string_view scheme) = 0;
  // The link this process was started with, if its only argument was one.
  virtual std::optional<std::string> current() const = 0;
  // Raises "deep-link://new-url" when args (program path first) hold exactly one more argument
  // and it is a URL of a registered scheme.
  virtual void handle_cli_arguments(const std::vector<std::string>& args) = 0;
};

// The updater's configuration; the work itself is the update module's.
class Updater {
 public:
  virtual ~Updater() = default;
  virtual const std::vector<std::string>& endpoints() const = 0;
  virtual const std::string& public_key() const = 0;  // base64 of the minisign key file
  // The running program's executable as it was started; an update replaces its folder.
  virtual const std::filesystem::path& installed_program() const = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens a web or mail link in the user's browser; "file:", "javascript:" and other schemes
  // are refused.
  virtual Status open_url(std::string_view url) = 0;
};

// ---- Run events ----------------------------------------------------------------------------

enum class RunEventKind { ready, exit };

struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;
};

using RunEventHandler = std::function<void(App&, const RunEvent&)>;

// ---- The application -----------------------------------------------------------------------

class App {
 public:
  virtual ~App() = default;

  // Lifecycle. exit() asks the loop to end; the run-event handler then sees the exit and the
  // process ends with the code. It fails only when the loop is already gone; exit_now() is the
  // fallback that cleans up and ends the process at once. restart() ends the loop the same way
  // and starts the program anew with its original arguments.
  virtual Status exit(int code) = 0;
  [[noreturn]] virtual void exit_now(int code) = 0;
  virtual void restart() = 0;
  virtual void run_on_main_thread(std::function<void()> fn) = 0;
  // The multi-threaded runtime of the asynchronous commands, runtime_thread_count() threads.
  virtual asio::thread_pool& runtime() = 0;

  // Identity and folders from the packaged configuration.
  virtual const std::string& product_name() const = 0;
  virtual const std::string& version() const = 0;
  virtual const std::string& identifier() const = 0;
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() const = 0;
  virtual std::expected<std::filesystem::path, std::string> resource_dir() const = 0;
  virtual std::optional<Icon> default_window_icon() const = 0;

  // Windows by label; nullptr when there is none.
  virtual Window* window(std::string_view label) = 0;

  // Tray.
  virtual std::expected<std::shared_ptr<MenuItem>, std::string> create_menu_item(std::string id,
                                                                                 std::string text,
                                                                                 bool enabled) = 0;
  virtual std::expected<std::shared_ptr<TrayIcon>, std::string> create_tray(TraySpec spec) = 0;
  virtual std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) = 0;

  // Events to every listener: the page and back-end listeners. Any thread. Names are made of
  // letters, digits and "-", "/", ":", "_"; anything else is refused.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  virtual ListenerId listen(std::string event, EventListener listener) = 0;
  virtual void unlisten(ListenerId id) = 0;

  // Plug-ins; nullptr when the plug-in was not installed.
  virtual Autostart* autostart() = 0;
  virtual DeepLink* deep_link() = 0;
  virtual Updater* updater() = 0;
  virtual Opener* opener() = 0;

  // Managed state: one shared object per type. manage() keeps the first one registered and
  // reports whether this one was taken; state() on a type never registered ends the process.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return manage_any(typeid(T), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> try_state() {
    return std::static_pointer_cast<T>(find_any(typeid(T)));
  }
  template <class T>
  T& state() {
    auto value = try_state<T>();
    if (!value) fatal_not_managed(typeid(T).name());
    return *value;
  }

 protected:
  virtual bool manage_any(std::type_index type, std::shared_ptr<void> value) = 0;
  virtual std::shared_ptr<void> find_any(std::type_index type) = 0;

 private:
  [[noreturn]] static void fatal_not_managed(const char* type_name);
};

// Whether an event name is one the shell delivers.
bool valid_event_name(std::string_view name);

// The runtime's work waits on sockets and timers, so a few threads keep up with hundreds of
// latency tests, and an idle program holds no more thread stacks than it needs.
std::size_t runtime_thread_count();

}  // namespace korvenal::shell
