/*
 * Plays the desktop shell in memory: calls are recorded or change plain fields, and the fail flags
 * turn them into errors. Text changes of menu items and the tray go through run_on_main_thread,
 * which runs them at once or queues them for run_main_thread_queue. Events are stored first and
 * then handed to the listeners on the emitting thread. One mutex guards the records and another
 * the main-thread queue; neither is held while callbacks run, so these may call back into the app.
 */
#include "fake_app.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace korvenal::testing {
namespace {

shell::Status failure(const char* what) {
  return std::unexpected(std::string(what));
}

}  // namespace

shell::Status FakeWindow::record(const char* operation) {
  operations.emplace_back(operation);
  if (fail) return failure("window operation failed");
  return {};
}

// The flag follows the recorded status: with fail set, a hidden window stays hidden although
// operations gains "show". The other state-changing operations work the same way.
shell::Status FakeWindow::show() {
  auto status = record("show");
  if (status) visible = true;
  return status;
}

shell::Status FakeWindow::hide() {
  auto status = record("hide");
  if (status) visible = false;
  return status;
}

shell::Status FakeWindow::minimize() {
  auto status = record("minimize");
  if (status) minimized = true;
  return status;
}

shell::Status FakeWindow::unminimize() {
  auto status = record("unminimize");
  if (status) minimized = false;
  return status;
}

shell::Status FakeWindow::set_focus() {
  auto status = record("focus");
  if (status) focused = true;
  return status;
}

shell::Status FakeWindow::start_dragging() {
  return record("drag");
}

shell::Status FakeMenuItem::set_text(std::string text) {
  // The captured self keeps the item alive while the change waits in the queue; shared_from_this
  // needs the item to be owned by a shared_ptr already. Once queued, success is returned before
  // text() shows the change.
  app_.run_on_main_thread([self = shared_from_this(), text = std::move(text)]() mutable {
    std::lock_guard lock(self->mutex_);
    self->text_ = std::move(text);
  });
  return {};
}

shell::Status FakeMenuItem::set_enabled(bool enabled) {
  app_.run_on_main_thread([self = shared_from_this(), enabled] {
    std::lock_guard lock(self->mutex_);
    self->enabled_ = enabled;
  });
  return {};
}

std::string FakeMenuItem::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

bool FakeMenuItem::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

shell::Status FakeTray::set_tooltip(std::string text) {
  app_.run_on_main_thread([self = shared_from_this(), text = std::move(text)]() mutable {
    std::lock_guard lock(self->mutex_);
    self->tooltip_ = std::move(text);
  });
  return {};
}

std::string FakeTray::tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

shell::Status FakeAutostart::enable() {
  calls.emplace_back("enable");
  if (fail) return failure("autostart failed");
  enabled = true;
  return {};
}

shell::Status FakeAutostart::disable() {
  calls.emplace_back("disable");
  if (fail) return failure("autostart failed");
  enabled = false;
  return {};
}

shell::Status FakeDeepLink::register_scheme(std::string_view scheme) {
  registered.emplace_back(scheme);
  if (fail_registration) return failure("scheme registration failed");
  return {};
}

void FakeDeepLink::handle_cli_arguments(const std::vector<std::string>& args) {
  if (args.size() != 2) return;
  for (const auto& scheme : schemes_) {
    if (args[1].starts_with(scheme + ":")) {
      (void)app_.emit("deep-link://new-url", shell::Json::array({args[1]}));
      return;
    }
  }
}

// Posts one blocking task per thread and returns once all have arrived. A blocked thread cannot
// take a second task, so with two threads arrived == 2 means both are occupied. Called from one of
// those pool threads, it would wait forever for its own thread.
RuntimeHold::RuntimeHold(asio::thread_pool& pool, int threads) {
  for (int thread = 0; thread < threads; ++thread) {
    // Each task shares ownership of the gate, because it may still be waking up after the
    // RuntimeHold is gone.
    asio::post(pool, [gate = gate_] {
      std::unique_lock lock(gate->mutex);
      ++gate->arrived;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->open; });
    });
  }
  std::unique_lock lock(gate_->mutex);
  gate_->changed.wait(lock, [&] { return gate_->arrived == threads; });
}

// Repeating this is harmless, which the destructor relies on after an explicit release.
void RuntimeHold::release() {
  std::lock_guard lock(gate_->mutex);
  gate_->open = true;
  gate_->changed.notify_all();
}

FakeApp::FakeApp() = default;

FakeApp::~FakeApp() {
  // Waits for the pool's tasks while the members they may use still exist. A RuntimeHold not yet
  // released would block here forever.
  pool_.join();
}

shell::Status FakeApp::exit(int code) {
  if (fail_exit) return failure("event loop gone");
  // Runs before the code is recorded and without the mutex, so the callback can call events() or
  // exit_codes() and sees the state before this exit.
  if (on_exit) on_exit(code);
  std::lock_guard lock(mutex_);
  exit_codes_.push_back(code);
  return {};
}

void FakeApp::exit_now(int code) {
  {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }
  throw ExitNow{code};
}

// Without a main thread set, or when called on it, fn runs immediately, ahead of anything queued.
// The lock is dropped first because fn may ask for more main-thread work and std::mutex is not
// recursive.
void FakeApp::run_on_main_thread(std::function<void()> fn) {
  {
    std::lock_guard lock(main_queue_mutex_);
    if (main_thread_ && *main_thread_ != std::this_thread::get_id()) {
      main_queue_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

void FakeApp::queue_main_thread() {
  std::lock_guard lock(main_queue_mutex_);
  main_thread_ = std::this_thread::get_id();
}

// Runs the tasks in the order they were queued, on the calling thread. Each is taken out under the
// lock but run outside it, and the loop also picks up work added meanwhile.
void FakeApp::run_main_thread_queue() {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(main_queue_mutex_);
      if (main_queue_.empty()) return;
      next = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    next();
  }
}

std::expected<std::filesystem::path, std::string> FakeApp::app_data_dir() const {
  if (!data_dir) return std::unexpected(std::string("no data folder"));
  return *data_dir;
}

std::expected<std::filesystem::path, std::string> FakeApp::resource_dir() const {
  if (!resources) return std::unexpected(std::string("no resource folder"));
  return *resources;
}

shell::Window* FakeApp::window(std::string_view label) {
  if (has_main_window && label == main_window.label()) return &main_window;
  return nullptr;
}

std::expected<std::shared_ptr<shell::MenuItem>, std::string> FakeApp::create_menu_item(
    std::string id, std::string text, bool enabled) {
  if (fail_menu_item) return std::unexpected(std::string("menu item failed"));
  auto item = std::make_shared<FakeMenuItem>(*this, id, std::move(text), enabled);
  std::lock_guard lock(mutex_);
  // A second item with the same id replaces the first here, so menu_item returns the newest;
  // earlier holders keep their own object.
  items_[id] = item;
  return item;
}

std::expected<std::shared_ptr<shell::TrayIcon>, std::string> FakeApp::create_tray(
    shell::TraySpec spec) {
  if (fail_tray) return std::unexpected(std::string("tray failed"));
  auto tray = std::make_shared<FakeTray>(*this, std::move(spec));
  std::lock_guard lock(mutex_);
  tray_ = tray;
  return tray;
}

std::shared_ptr<shell::TrayIcon> FakeApp::tray_by_id(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (tray_ && tray_->id() == id) return tray_;
  return nullptr;
}

shell::Status FakeApp::emit(std::string_view event, const shell::Json& payload) {
  if (!shell::valid_event_name(event)) return failure("invalid event name");
  // Listeners are copied under the lock and called after it, so they can emit, listen or unlisten
  // themselves. One removed by an earlier listener during the same emit is still called. Ids rise
  // and the map is sorted by id, so they run in order of registration.
  std::vector<shell::EventListener> targets;
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    for (const auto& [id, listener] : listeners_) {
      if (listener.first == event) targets.push_back(listener.second);
    }
  }
  const auto text = payload.dump();
  for (const auto& target : targets) target(*this, shell::Event{std::string(event), text});
  return {};
}

shell::ListenerId FakeApp::listen(std::string event, shell::EventListener listener) {
  std::lock_guard lock(mutex_);
  const auto id = next_listener_++;
  listeners_[id] = {std::move(event), std::move(listener)};
  return id;
}

void FakeApp::unlisten(shell::ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

std::vector<SentEvent> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<SentEvent> FakeApp::events_named(std::string_view name) const {
  std::vector<SentEvent> named;
  // events() locks and returns a copy; taking mutex_ here as well would deadlock.
  for (auto& event : events()) {
    if (event.name == name) named.push_back(event);
  }
  return named;
}

void FakeApp::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::vector<int> FakeApp::exit_codes() const {
  std::lock_guard lock(mutex_);
  return exit_codes_;
}

std::shared_ptr<FakeTray> FakeApp::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

std::shared_ptr<FakeMenuItem> FakeApp::menu_item(std::string_view id) const {
  std::lock_guard lock(mutex_);
  // The map's default comparison needs a std::string key, hence the conversion.
  auto it = items_.find(std::string(id));
  return it == items_.end() ? nullptr : it->second;
}

bool FakeApp::manage_any(std::type_index type, std::shared_ptr<void> value) {
  return registry_.insert(type, std::move(value));
}

std::shared_ptr<void> FakeApp::find_any(std::type_index type) {
  return registry_.find(type);
}

}  // namespace korvenal::testing
