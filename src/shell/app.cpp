/*
 * Holds the shell's toolkit-free parts, among them the registry of managed state, whose insert and
 * find take the same mutex.
 */
#include "shell/app.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "shell/state_registry.h"

namespace korvenal::shell {

void App::fatal_not_managed(const char* type_name) {
  std::fprintf(stderr, "state not managed: %s\n", type_name);
  std::abort();
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool StateRegistry::insert(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry alone and reports false, so the first value of a type stays.
  return values_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> StateRegistry::find(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(type);
  return it == values_.end() ? nullptr : it->second;
}

std::size_t runtime_thread_count() {
  // hardware_concurrency may return 0 when the count is unknown, which becomes 2; 16 cores give 4.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
}

}  // namespace korvenal::shell
