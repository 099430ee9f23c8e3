/*
 * Turns clock readings into whole Unix counts: one template rounds down and clamps, the _at
 * functions choose the unit, and the _now functions pass them the system clock.
 */
#include "util/time.h"

namespace korvenal {
namespace {

template <typename Unit>
std::int64_t whole_units_since_epoch(std::chrono::system_clock::time_point time) {
  // floor, not truncation toward zero, then clamp: anything before 1970 is 0.
  const auto count = std::chrono::floor<Unit>(time.time_since_epoch()).count();
  // Half a second before 1970 floors to -1 and gives 0, so the unsigned cast below cannot wrap.
  return count < 0 ? 0 : static_cast<std::int64_t>(count);
}

}  // namespace

std::uint64_t unix_millis_at(std::chrono::system_clock::time_point time) {
  return static_cast<std::uint64_t>(whole_units_since_epoch<std::chrono::milliseconds>(time));
}

std::uint64_t unix_millis_now() {
  return unix_millis_at(std::chrono::system_clock::now());
}

std::int64_t unix_secs_at(std::chrono::system_clock::time_point time) {
  return whole_units_since_epoch<std::chrono::seconds>(time);
}

std::int64_t unix_secs_now() {
  return unix_secs_at(std::chrono::system_clock::now());
}

}  // namespace korvenal
