// UUID text forms; the random bytes come from the OS (os/random.h: new_uuid_v4).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvenal {

// Sets the version nibble to 4 and the RFC 4122 variant bits, then writes the canonical
// lower-case 8-4-4-4-12 form.
std::string uuid_v4_from_bytes(std::array<std::uint8_t, 16> bytes);

}  // namespace korvenal
