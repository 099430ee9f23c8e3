#include "connect/teardown.h"

#include "core/process.h"
#include "state/events.h"
#include "state/proxy_record.h"
#include "state/tray.h"

namespace korvenal {

std::uint64_t teardown_connection(shell::App& app, AppState& state) {
  const std::uint64_t generation = connect_generation.fetch_add(1) + 1;
  state.core_process.with([&](std::optional<CoreProcess>& slot) {
    auto core = std::exchange(slot, std::nullopt);
    // Only a recorded setting is given back: a connect still being made has changed nothing.
    (void)restore_recorded_proxy(state.data_dir);
    if (core) stop_core(std::move(*core));
  });
  refresh_tray(app, false, generation);
  (void)emit_conn(app, false);
  return generation;
}

}  // namespace korvenal
