#include "lib/app_events.h"

#include "connect/teardown.h"
#include "core/process.h"
#include "lib/setup.h"
#include "state/app_state.h"
#include "state/events.h"
#include "state/proxy_record.h"

namespace korvenal {

void on_tray_menu_event(shell::App& app, const shell::TrayMenuEvent& event) {
  if (event.id == "toggle") {
    show_main_window(app);
    (void)emit_tray_toggle(app);
  } else if (event.id == "open") {
    show_main_window(app);
  } else if (event.id == "quit") {
    teardown_connection(app, managed_app_state(app));
    exit_app(app, 0);
  }
}

void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
  if (event.kind == shell::TrayIconEventKind::click && event.button == shell::MouseButton::left &&
      event.state == shell::ButtonState::up) {
    show_main_window(app);
  }
}

void on_window_event(shell::App&, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::close_requested) return;
  event.prevent_close = true;
  (void)window.hide();
}

void exit_app(shell::App& app, int code) {
  if (!app.exit(code)) app.exit_now(code);
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  if (event.kind != shell::RunEventKind::exit) return;
  // Unlike a teardown, the lock is let go before the slow work. The record decides, so the
  // setting is given back also with the slot empty (the loop ended in the middle of a
  // reconnect), and left alone while a connect is still being made.
  auto& state = managed_app_state(app);
  auto core = state.core_process.with(
      [](std::optional<CoreProcess>& slot) { return std::exchange(slot, std::nullopt); });
  (void)restore_recorded_proxy(state.data_dir);
  if (core) stop_core(std::move(*core));
}

}  // namespace korvenal
