// The application on GTK: the main loop, the bridge's dispatch through the permission gate, the
// events, the plug-ins and the orderly end of the loop.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "os/xdg.h"
#include "shell/gtk/internal.h"
#include "shell/page_bridge.h"
#include "shell/permissions.h"

namespace korvenal::shell::gtk {
namespace {

// Runs fn on the thread that owns GLib's default main context. Called from that thread, fn runs
// before this returns; called from a worker while the loop runs, it is queued and this returns at
// once. The heap copy of fn belongs to GLib, which frees it through the last callback.
void invoke_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run only: G_SOURCE_CONTINUE would make GLib call fn again, in the direct case
        // without ever returning.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs fn on the next turn of the loop, outside the signal handler that asks for it.
void invoke_later(std::function<void()> fn) {
  // An idle source never runs inside this call, not even on the main thread, which is the
  // difference from invoke_on_main. Its priority is below G_PRIORITY_DEFAULT, so calls already
  // queued by invoke_on_main go first.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Ends the process with status 101 without unwinding, so no destructor runs and no exit event is
// sent.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  // std::_Exit need not flush C streams, so all of them are flushed here first.
  std::fflush(nullptr);
  std::_Exit(101);
}

// The reference points into args or to the static empty string, so it must not outlive args. A
// missing member and one that is not a string both give the empty string; callers cannot tell them
// from an empty value.
const std::string& string_arg(const Json& args, const char* name) {
  static const std::string kEmpty;
  auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get_ref<const std::string&>() : kEmpty;
}

// Makes a Status usable as an operation's result: success becomes JSON null, failure an exception.
// Only run_operation may use it, because its catch clause turns the exception back into an error.
Json status_value(const Status& status) {
  if (!status) throw std::runtime_error(status.error());
  return nullptr;
}

}  // namespace

// The loop is created on the default main context, the one invoke_on_main posts to, but does not
// turn until run. start has to be called in between.
ShellApp::ShellApp(Builder::Parts parts, Context context, std::optional<InstanceListener> listener)
    : parts_(std::move(parts)),
      context_(std::move(context)),
      listener_(std::move(listener)),
      loop_(g_main_loop_new(nullptr, FALSE)) {}

// Windows hold a reference to this object, so they are destroyed first, while the loop and the
// other members still exist.
ShellApp::~ShellApp() {
  windows_.clear();
  trays_.clear();
  g_main_loop_unref(loop_);
}

// Builds the plug-ins and the windows but loads no page; run does that after the setup callback.
std::expected<void, std::string> ShellApp::start() {
  install_plugins();
  for (const auto& window : context_.config.windows) {
    windows_.push_back(std::make_unique<PageWindow>(*this, window, context_.icon));
  }
  // A session that ends or a Ctrl+C quits like the tray does, so the exit handler still runs.
  auto quit = +[](gpointer self) -> gboolean {
    (void)static_cast<ShellApp*>(self)->exit(0);
    // The source stays, so a repeated signal is caught again instead of killing the process by its
    // default action.
    return G_SOURCE_CONTINUE;
  };
  // GLib calls quit from the main loop and not from the signal handler itself, so it may allocate
  // and take locks.
  signal_sources_[0] = g_unix_signal_add(SIGTERM, quit, this);
  signal_sources_[1] = g_unix_signal_add(SIGINT, quit, this);
  return {};
}

// Moves the callbacks and arguments out of parts_.plugins, so it can run only once per
// application. If a kind is listed twice, the later one replaces the earlier.
void ShellApp::install_plugins() {
  for (auto& plugin : parts_.plugins) {
    std::visit(
        [this](auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, SingleInstancePlugin>) {
            on_second_instance_ = std::move(p.on_second_instance);
            if (!listener_) return;
            // The listener's descriptor turns readable when another start connects; the loop then
            // calls on_second_start on the main thread. The source is kept for further starts.
            instance_source_ = g_unix_fd_add(
                static_cast<int>(listener_->wait_handle()), G_IO_IN,
                +[](int, GIOCondition, gpointer self) -> gboolean {
                  static_cast<ShellApp*>(self)->on_second_start();
                  return G_SOURCE_CONTINUE;
                },
                this);
          } else if constexpr (std::is_same_v<T, UpdaterPlugin>) {
            updater_ = make_updater(context_.config);
          } else if constexpr (std::is_same_v<T, AutostartPlugin>) {
            autostart_ = make_autostart(context_.config, std::move(p.args));
          } else if constexpr (std::is_same_v<T, DeepLinkPlugin>) {
            deep_link_ = make_deep_link(*this, context_.config);
          } else {
            // This branch takes whatever the tests above leave over. A new plug-in type needs a
            // test of its own, or it would end up as an opener.
            opener_ = make_opener();
          }
        },
        plugin);
  }
}

// The order is setup, ready event, page loads, loop, exit event, tray removal. Pages load only
// after setup and the ready handler, so whatever those prepare exists before a page can call in.
int ShellApp::run(RunEventHandler on_run_event) {
  if (parts_.setup) {
    if (auto status = parts_.setup(*this); !status) {
      fatal("error while setting up " + product_name() + ": " + status.error());
    }
  }
  if (on_run_event) on_run_event(*this, {RunEventKind::ready});
  for (auto& window : windows_) window->load();
  running_ = true;
  // An exit or restart requested during setup came before the loop ran, where g_main_loop_quit has
  // no lasting effect. The flag keeps the loop from starting at all.
  if (!quit_requested_) g_main_loop_run(loop_);
  running_ = false;
  if (on_run_event) on_run_event(*this, {RunEventKind::exit, exit_code_});
  // Set after the exit handler, so that handler can still emit; from here on emit and exit return
  // an error.
  loop_gone_ = true;
  remove_trays();
  if (restart_) {
    // Replacing the process image would drop buffered output, so it is flushed first. The fatal
    // call below is reached only when exec_self returns, that is, when it failed.
    std::fflush(nullptr);
    exec_self();
    fatal("cannot restart " + product_name());
  }
  return exit_code_;
}

// Asks the loop to end and returns; success means the request was accepted, not that the program
// has ended. With several requests the last code counts, and run returns it.
Status ShellApp::exit(int code) {
  if (loop_gone_) return std::unexpected("the event loop has ended");
  invoke_on_main([this, code] {
    exit_code_ = code;
    // Remembered for run, in case the loop has not started yet.
    quit_requested_ = true;
    g_main_loop_quit(loop_);
  });
  return {};
}

// Leaves from the calling thread without going back through run: no exit event, no destructors.
// The tray's icon files are removed here because nothing later would do it.
void ShellApp::exit_now(int code) {
  remove_tray_files();
  std::fflush(nullptr);
  std::_Exit(code);
}

// Ends the loop as exit does, but the flag sends run into exec_self once the exit event and the
// tray removal are done.
void ShellApp::restart() {
  invoke_on_main([this] {
    restart_ = true;
    quit_requested_ = true;
    g_main_loop_quit(loop_);
  });
}

void ShellApp::run_on_main_thread(std::function<void()> fn) {
  invoke_on_main(std::move(fn));
}

// Only names the folder and does not create it. With the base /home/u/.local/share and the
// identifier demo it is /home/u/.local/share/demo.
std::expected<std::filesystem::path, std::string> ShellApp::app_data_dir() const {
  auto base = os::xdg_dir(os::XdgDir::data);
  if (!base) return std::unexpected("no data folder for this user");
  return *base / identifier();
}

// The folder that holds the executable: for /opt/demo/app it is /opt/demo.
std::expected<std::filesystem::path, std::string> ShellApp::resource_dir() const {
  auto exe = current_exe();
  if (exe.empty()) return std::unexpected("the program's own path is unknown");
  return std::filesystem::path(exe).parent_path();
}

// Gives null for an unknown label. The window stays owned by windows_, so the pointer ends with
// the window when it is closed.
Window* ShellApp::window(std::string_view label) {
  for (auto& window : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

std::expected<std::shared_ptr<MenuItem>, std::string> ShellApp::create_menu_item(std::string id,
                                                                                 std::string text,
                                                                                 bool enabled) {
  return make_menu_item(*this, std::move(id), std::move(text), enabled);
}

std::expected<std::shared_ptr<TrayIcon>, std::string> ShellApp::create_tray(TraySpec spec) {
  // tray_by_id locks trays_mutex_ itself, so this test has to come before the lock below; the
  // mutex is not recursive and would deadlock.
  if (tray_by_id(spec.id)) return std::unexpected("a tray icon " + spec.id + " exists already");
  auto tray = make_tray(*this, std::move(spec));
  std::lock_guard lock(trays_mutex_);
  if (tray) trays_.push_back(*tray);
  return tray;
}

// The icons leave the panel and their files the runtime folder before the process ends or
// starts itself anew.
void ShellApp::remove_trays() {
  {
    // The lock covers only the list. Whoever still holds a shared_ptr to a tray keeps that object
    // alive.
    std::lock_guard lock(trays_mutex_);
    trays_.clear();
  }
  remove_tray_files();
}

// The shared_ptr is copied under the lock, so the tray stays valid for the caller even if the list
// is cleared meanwhile.
std::shared_ptr<TrayIcon> ShellApp::tray_by_id(std::string_view id) {
  std::lock_guard lock(trays_mutex_);
  for (auto& tray : trays_) {
    if (tray->id() == id) return tray;
  }
  return nullptr;
}

// Callable from any thread: the name and payload are copied into the queued call, because the
// caller's own may be gone by then. Success means the event was accepted; a call on the main
// thread has delivered it by the time this returns.
Status ShellApp::emit(std::string_view event, const Json& payload) {
  if (!valid_event_name(event)) return std::unexpected("invalid event name " + std::string(event));
  if (loop_gone_) return std::unexpected("the event loop has ended");
  invoke_on_main([this, name = std::string(event), payload] { deliver(name, payload); });
  return {};
}

// Windows get the event first, then the native listeners, all on the main thread.
void ShellApp::deliver(const std::string& event, const Json& payload) {
  for (auto& window : windows_) window->dispatch(event, payload);
  std::vector<EventListener> targets;
  {
    // Matching listeners are copied under the lock and called after it is released, so a listener
    // may itself call listen or unlisten without deadlocking. One removed during the round can
    // therefore still get this event.
    std::lock_guard lock(listeners_mutex_);
    for (const auto& [id, entry] : listeners_) {
      if (entry.first == event) targets.push_back(entry.second);
    }
  }
  // Compact JSON; invalid UTF-8 is replaced, where the default handler would throw.
  Event delivered{event, payload.dump(-1, ' ', false, Json::error_handler_t::replace)};
  for (auto& listener : targets) listener(*this, delivered);
}

// Ids count up from 1 and are not reused after unlisten, so an old id cannot remove a newer
// listener.
ListenerId ShellApp::listen(std::string event, EventListener listener) {
  std::lock_guard lock(listeners_mutex_);
  auto id = next_listener_++;
  listeners_.emplace(id, std::pair{std::move(event), std::move(listener)});
  return id;
}

// An unknown id is ignored.
void ShellApp::unlisten(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

bool ShellApp::manage_any(std::type_index type, std::shared_ptr<void> value) {
  return states_.insert(type, std::move(value));
}

std::shared_ptr<void> ShellApp::find_any(std::type_index type) {
  return states_.find(type);
}

void ShellApp::on_page_message(PageWindow& window, std::string_view message) {
  auto call = parse_page_call(message);
  if (!call) {
    // A malformed message that still carries an id gets its call rejected, so the page is not left
    // waiting. Without an id there is no call to answer and only the log tells of it.
    if (call.error().id)
      window.resolve(*call.error().id, false, call.error().message);
    else
      g_warning("page message dropped: %s", call.error().message.c_str());
    return;
  }
  handle_call(window, call->id, std::move(call->method), std::move(call->params));
}

void ShellApp::handle_call(PageWindow& window, std::uint64_t id, std::string name, Json args) {
  g_debug("invoke %s", name.c_str());
  // The permission check comes before anything acts on the call, and a refusal goes back to the
  // page as the call's error.
  auto route =
      check_call(context_.config.permissions, {window.origin(), window.label(), name, args});
  if (!route) {
    window.resolve(id, false, route.error());
    return;
  }
  // Built-in operations are answered here at once; their name is what follows kOperationPrefix,
  // such as window|hide. Everything else goes to the program's own handler.
  if (*route == Route::operation) {
    auto result =
        run_operation(window, std::string_view(name).substr(kOperationPrefix.size()), args);
    window.resolve(id, result.has_value(), result ? Answer(*result) : Answer(result.error()));
    return;
  }
  // The answer may come from any thread, once; it is delivered to the page on the main thread.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Keeps the window's label instead of a pointer, since the window may close before a slow
  // command answers. It is looked up again on the main thread, and the answer is dropped if it is
  // gone.
  Resolver resolve = [this, label = window.label(), id,
                      answered](std::expected<Answer, std::string> result) {
    // exchange returns the old value: false for the first answer, which goes on, and true for each
    // later one. The flag is shared because copies of the resolver must count as one.
    if (answered->exchange(true)) return;
    invoke_on_main([this, label, id, result = std::move(result)] {
      if (auto* target = static_cast<PageWindow*>(this->window(label))) {
        target->resolve(id, result.has_value(), result ? *result : Answer(result.error()));
      }
    });
  };
  Invocation invocation{name, std::move(args), window.label(), resolve};
  // A missing handler, or one that returns false, means nobody took the command. The local
  // resolver is still usable because the invocation got a copy.
  if (!parts_.invoke_handler || !parts_.invoke_handler(*this, invocation)) {
    resolve(std::unexpected("command " + name + " not found"));
  }
}

// The try covers the whole body, so exceptions from status_value and from JSON access become an
// error for the page and do not reach GLib's C code.
std::expected<Json, std::string> ShellApp::run_operation(PageWindow& caller,
                                                         std::string_view operation,
                                                         const Json& args) try {
  const std::string& label = string_arg(args, "label");
  // Without a label the operation applies to the calling window. An unknown label gives null,
  // which is refused below for window operations; the others never use target.
  auto* target = label.empty() ? &caller : static_cast<PageWindow*>(window(label));
  if (operation.starts_with("window|") && !target) {
    return std::unexpected("window not found: " + label);
  }
  const std::string& event = string_arg(args, "event");
  if (operation == "app|version") return version();
  if (operation == "app|name") return product_name();
  if (operation == "app|identifier") return identifier();
  // Only the name is checked. deliver hands each event to each window, so there is nothing to
  // register or remove here.
  if (operation == "event|listen" || operation == "event|unlisten") {
    if (!valid_event_name(event)) return std::unexpected("invalid event name " + event);
    return nullptr;  // the page keeps its own handlers; every event reaches it
  }
  if (operation == "event|emit") return status_value(emit(event, args.value("payload", Json())));
  if (operation == "window|minimize") return status_value(target->minimize());
  if (operation == "window|hide") return status_value(target->hide());
  if (operation == "window|start_dragging") return status_value(target->start_dragging());
  if (operation == "window|is_visible") return target->is_visible();
  if (operation == "window|is_focused") return target->is_focused();
  if (operation == "window|is_minimized") return target->is_minimized();
  if (operation == "window|title") return target->title();
  // If the plug-in is not installed the test fails and the call falls through to the final error;
  // autostart and deep links work the same way.
  if (operation == "opener|open_url" && opener_) {
    return status_value(opener_->open_url(string_arg(args, "url")));
  }
  if (operation == "autostart|enable" && autostart_) return status_value(autostart_->enable());
  if (operation == "autostart|disable" && autostart_) return status_value(autostart_->disable());
  if (operation == "autostart|is_enabled" && autostart_) {
    auto enabled = autostart_->is_enabled();
    if (!enabled) return std::unexpected(enabled.error());
    return *enabled;
  }
  if (operation == "deep-link|get_current" && deep_link_) {
    auto link = deep_link_->current();
    // The page gets a list holding the one link, or null when this process was started without
    // one.
    return link ? Json::array({*link}) : Json(nullptr);
  }
  return std::unexpected(std::string(operation) + " is not available");
} catch (const std::exception& e) {
  return std::unexpected(e.what());
}

// The handler may set prevent_close to keep the window. Both paths return true, because removing
// the window is done here and not left to the caller.
bool ShellApp::on_close_requested(PageWindow& window) {
  WindowEvent event{WindowEventKind::close_requested};
  if (parts_.on_window_event) parts_.on_window_event(*this, window, event);
  if (event.prevent_close) return true;
  // Closed for good: the last window closing ends the program.
  std::string label = window.label();
  // Erasing destroys the PageWindow, which is still in use by the handler that called us, so it
  // waits for a later turn. The label is copied since the reference may be gone by then.
  invoke_later([this, label] {
    std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
    if (windows_.empty()) (void)exit(0);
  });
  return true;
}

void ShellApp::on_focus_changed(PageWindow& window) {
  WindowEvent event{WindowEventKind::focus_changed};
  if (parts_.on_window_event) parts_.on_window_event(*this, window, event);
}

// The watch that calls this is added only when listener_ is set, so the access needs no test. A
// failed hand-over is logged and the running instance carries on.
void ShellApp::on_second_start() {
  auto handover = listener_->accept();
  if (!handover) {
    g_warning("second start ignored: %s", handover.error().c_str());
    return;
  }
  g_debug("second start with %zu arguments", handover->args.size());
  if (on_second_instance_) {
    on_second_instance_(*this, std::move(handover->args), std::move(handover->cwd));
  }
}

}  // namespace korvenal::shell::gtk

namespace korvenal::shell {

std::expected<std::unique_ptr<Application>, std::string> build_application(Builder::Parts parts,
                                                                           Context context) {
  std::optional<InstanceListener> listener;
  // The instance is claimed only if the plug-in is asked for, and before GTK is initialised, so a
  // second start can hand over and leave without opening the display.
  bool single = std::ranges::any_of(parts.plugins, [](const Plugin& p) {
    return std::holds_alternative<SingleInstancePlugin>(p);
  });
  if (single) {
    auto data_home = os::xdg_dir(os::XdgDir::data).value_or("").string();
    auto name = instance_socket_name(context.config.identifier, getuid(), data_home);
    std::error_code error;
    // The error_code overload does not throw when the working directory no longer exists.
    Handover handover{original_args(), std::filesystem::current_path(error).string()};
    auto claim = claim_instance(name, handover);
    // Three outcomes: an error, an empty value when another instance took the hand-over, or the
    // listener that makes this process the running instance.
    if (!claim) return std::unexpected(claim.error());
    if (!*claim) {
      // The running instance has the arguments now; this start is done.
      std::fflush(nullptr);
      std::_Exit(0);
    }
    listener.emplace(std::move(**claim));
  }
  // Set before GTK starts, since GTK takes its default window class from the program name.
  g_set_prgname(context.config.package_name.c_str());
  g_set_application_name(context.config.product_name.c_str());
  // Unlike gtk_init, this returns false without a display, so the caller can report it.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  auto app =
      std::make_unique<gtk::ShellApp>(std::move(parts), std::move(context), std::move(listener));
  if (auto started = app->start(); !started) return std::unexpected(started.error());
  return app;
}

}  // namespace korvenal::shell
