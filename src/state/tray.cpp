#include "state/tray.h"

#include "state/app_state.h"

namespace korvenal {

TrayTexts tray_texts(bool connected) {
  if (connected) return {"Korvenal — подключено", "Отключить", "● Защищено"};
  return {"Korvenal — отключено", "Подключить", "○ Не защищено"};
}

namespace {

void show_tray_texts(shell::App& app, const TrayTexts& texts) {
  if (auto tray = app.tray_by_id(kTrayId)) (void)tray->set_tooltip(texts.tooltip);
  auto menu = app.try_state<TrayMenuState>();
  if (!menu) return;
  if (menu->toggle) (void)menu->toggle->set_text(texts.toggle);
  if (menu->status) (void)menu->status->set_text(texts.status);
}

}  // namespace

void refresh_tray(shell::App& app, bool connected, std::uint64_t generation) {
  // Decided on the main thread, where every relabel is applied in turn: a teardown that ran
  // there at once must not be overwritten by labels a worker had queued before it.
  app.run_on_main_thread([&app, connected, generation] {
    if (connect_generation.load() == generation) show_tray_texts(app, tray_texts(connected));
  });
}

}  // namespace korvenal
