// The tray's labels for the connection state.
#pragma once

#include <memory>

#include "shell/app.h"

namespace korvenal {

inline constexpr const char* kTrayId = "main";
inline constexpr const char* kTrayStartTooltip = "Korvenal";

// The two menu items whose texts follow the connection; registered by set-up.
struct TrayMenuState {
  std::shared_ptr<shell::MenuItem> toggle;
  std::shared_ptr<shell::MenuItem> status;
};

struct TrayTexts {
  const char* tooltip;
  const char* toggle;
  const char* status;
};

TrayTexts tray_texts(bool connected);

// Relabels the tray icon's tooltip and the two items; errors are ignored. Any thread.
void refresh_tray(shell::App& app, bool connected);

}  // namespace korvenal
