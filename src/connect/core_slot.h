// The running-core slot as the connect work shares it: every change that could act on a
// newer connection is decided under the core_process lock against the generation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/core_process.h"
#include "state/app_state.h"

namespace korvenal {

bool is_current(std::uint64_t generation);

// While the generation is current: stops a core left in the slot and gives true. Otherwise
// touches nothing and gives false.
bool clear_slot_if_current(AppState& state, std::uint64_t generation);

// While the generation is current the core goes into the slot (a core still there is
// stopped first) and this gives true; otherwise the core is stopped and dropped.
bool store_core_if_current(AppState& state, CoreProcess core, std::uint64_t generation);

// Runs act under the core_process lock while the generation lasts and gives whether it ran.
// What act sends therefore comes before everything the teardown that ends the generation sends.
bool while_current(AppState& state, std::uint64_t generation, const std::function<void()>& act);

// Takes the core with that process id out of the slot and stops it; a core of anyone else
// stays.
void stop_core_if_held(AppState& state, int pid);

// The connectivity checks and IP services this state's connections use.
std::vector<std::string> check_urls_of(const AppState& state);
std::vector<std::string> ip_services_of(const AppState& state);

}  // namespace korvenal
