#include "connect/teardown.h"

#include "core/process.h"
#include "state/events.h"
#include "state/tray.h"
#include "sysproxy/system_proxy.h"

namespace korvenal {

std::uint64_t teardown_connection(shell::App& app, AppState& state) {
  const std::uint64_t generation = connect_generation.fetch_add(1) + 1;
  state.core_process.with([&](std::optional<CoreProcess>& slot) {
    auto core = std::exchange(slot, std::nullopt);
    const bool applied = state.proxy_applied.exchange(false);
    if (applied || (core && !core->tun)) (void)restore_system_proxy();
    if (core) stop_core(std::move(*core));
  });
  refresh_tray(app, false, generation);
  (void)emit_conn(app, false);
  return generation;
}

}  // namespace korvenal
