/*
 * Picks the texts for the connection state and puts them on the tray. A missing tray icon does not
 * stop the menu items from being relabelled, and either item may be absent.
 */
#include "state/tray.h"

namespace korvenal {

TrayTexts tray_texts(bool connected) {
  if (connected) return {"Korvenal — подключено", "Отключить", "● Защищено"};
  return {"Korvenal — отключено", "Подключить", "○ Не защищено"};
}

void refresh_tray(shell::App& app, bool connected) {
  const auto texts = tray_texts(connected);
  if (auto tray = app.tray_by_id(kTrayId)) (void)tray->set_tooltip(texts.tooltip);
  auto menu = app.try_state<TrayMenuState>();
  if (!menu) return;
  if (menu->toggle) (void)menu->toggle->set_text(texts.toggle);
  if (menu->status) (void)menu->status->set_text(texts.status);
}

}  // namespace korvenal
