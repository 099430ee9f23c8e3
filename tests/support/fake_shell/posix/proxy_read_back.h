// The system proxy flags as a read gives them back after a write.
#pragma once

#include <cstdint>

namespace korvenal::testing {

// The desktop settings keep the flags as written.
inline std::uint32_t flags_as_read_back(std::uint32_t written) {
  return written;
}

}  // namespace korvenal::testing
