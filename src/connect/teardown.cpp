#include "connect/teardown.h"

#include "core/process.h"
#include "state/events.h"
#include "state/tray.h"
#include "sysproxy/system_proxy.h"

namespace korvenal {

void teardown_connection(shell::App& app, AppState& state) {
  connect_generation.fetch_add(1);
  state.core_process.with([](std::optional<CoreProcess>& slot) {
    auto core = std::exchange(slot, std::nullopt);
    if (!core) return;
    if (!core->tun) (void)restore_system_proxy();
    stop_core(std::move(*core));
  });
  refresh_tray(app, false);
  (void)emit_conn(app, false);
}

}  // namespace korvenal
