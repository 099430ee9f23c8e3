// Shell callbacks that keep the program in the tray and end it cleanly: tray menu and icon,
// window close, the exit request and the end of the event loop.
#pragma once

#include "shell/app.h"

namespace korvenal {

// "toggle", "open" and "quit" of the tray menu; other ids do nothing.
void on_tray_menu_event(shell::App& app, const shell::TrayMenuEvent& event);

// A released single left click shows the main window.
void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);

// Closing a window only hides it.
void on_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

// Asks the event loop to end with code; ends the process at once when the loop is gone.
void exit_app(shell::App& app, int code);

// At the loop's exit, stops a core that still runs and restores the system proxy.
void on_run_event(shell::App& app, const shell::RunEvent& event);

}  // namespace korvenal
