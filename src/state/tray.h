// The tray's labels for the connection state.
#pragma once

#include <cstdint>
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

// Relabels the tray icon's tooltip and the two items for the connection state that the given
// generation reached; errors are ignored. Any thread: the labels change on the main thread, and
// not at all once a later teardown has raised the generation (its own labels win).
void refresh_tray(shell::App& app, bool connected, std::uint64_t generation);

}  // namespace korvenal
