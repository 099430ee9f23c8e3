#include "connect/core_slot.h"

#include "core/exit_ip.h"
#include "core/probe.h"
#include "core/process.h"

namespace korvenal {

bool is_current(std::uint64_t generation) {
  return connect_generation.load() == generation;
}

bool clear_slot_if_current(AppState& state, std::uint64_t generation) {
  return state.core_process.with([&](std::optional<CoreProcess>& slot) {
    if (!is_current(generation)) return false;
    if (auto leftover = std::exchange(slot, std::nullopt)) stop_core(std::move(*leftover));
    return true;
  });
}

bool store_core_if_current(AppState& state, CoreProcess core, std::uint64_t generation) {
  return state.core_process.with([&](std::optional<CoreProcess>& slot) {
    // Checked inside the lock: teardown raises the generation and then waits for this lock, so it
    // still finds a core stored just before.
    if (!is_current(generation)) {
      stop_core(std::move(core));
      return false;
    }
    if (auto leftover = std::exchange(slot, std::move(core))) stop_core(std::move(*leftover));
    return true;
  });
}

bool while_current(AppState& state, std::uint64_t generation, const std::function<void()>& act) {
  return state.core_process.with([&](const std::optional<CoreProcess>&) {
    if (!is_current(generation)) return false;
    act();
    return true;
  });
}

void stop_core_if_held(AppState& state, int pid) {
  state.core_process.with([&](std::optional<CoreProcess>& slot) {
    // The slot may have been emptied or refilled since the caller noted the pid.
    if (!slot || slot->child.id() != pid) return;
    stop_core(std::move(*std::exchange(slot, std::nullopt)));
  });
}

std::vector<std::string> check_urls_of(const AppState& state) {
  const auto& urls = state.connect_options.check_urls;
  // An empty list in the options means the built-in defaults, not zero checks.
  return urls.empty() ? default_connectivity_checks() : urls;
}

std::vector<std::string> ip_services_of(const AppState& state) {
  const auto& services = state.connect_options.ip_services;
  return services.empty() ? default_ip_services() : services;
}

}  // namespace korvenal
