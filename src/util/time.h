// Wall-clock time as Unix counts; a clock set before 1970 gives 0.
#pragma once

#include <chrono>
#include <cstdint>

namespace korvenal {

// Whole milliseconds since 1970-01-01 00:00 UTC, the remainder discarded.
std::uint64_t unix_millis_now();
std::uint64_t unix_millis_at(std::chrono::system_clock::time_point time);

// Whole seconds since 1970-01-01 00:00 UTC (signed, as the records store it; never negative).
std::int64_t unix_secs_now();
std::int64_t unix_secs_at(std::chrono::system_clock::time_point time);

}  // namespace korvenal
