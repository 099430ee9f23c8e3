/*
 * Draws 16 bytes with fill_random() and has uuid_v4_from_bytes() format them; a failed draw passes
 * its error on.
 */
#include "os/random.h"

#include <array>

#include "util/uuid.h"

namespace korvenal::os {

std::expected<std::string, std::string> new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
  return uuid_v4_from_bytes(bytes);
}

}  // namespace korvenal::os
