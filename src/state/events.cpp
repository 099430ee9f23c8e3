/*
 * Sends events through the application's emitter. The connection flag and the tray toggle both
 * pass through one JSON helper.
 */
#include "state/events.h"

namespace korvenal {

shell::Status emit_json(shell::App& app, std::string_view event, const shell::Json& payload) {
  return app.emit(event, payload);
}

shell::Status emit_conn(shell::App& app, bool connected) {
  return emit_json(app, "conn", connected);
}

shell::Status emit_tray_toggle(shell::App& app) {
  return emit_json(app, "tray-toggle", nullptr);
}

}  // namespace korvenal
