/*
 * Holds the start-up values; the flag is atomic and the link is guarded by a mutex.
 */
#include "lib/launch_flags.h"

#include <utility>

namespace korvenal {

std::atomic<bool> auto_connect{false};
PendingLink pending_link;

void PendingLink::set(std::optional<std::string> link) {
  std::lock_guard lock(mutex_);
  link_ = std::move(link);
}

std::optional<std::string> PendingLink::take() {
  std::lock_guard lock(mutex_);
  // Read and cleared under one lock.
  return std::exchange(link_, std::nullopt);
}

}  // namespace korvenal
