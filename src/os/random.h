// The system's cryptographic random source.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace korvenal::os {

// Fills the buffer completely or fails with the OS error text.
std::expected<void, std::string> fill_random(std::span<std::uint8_t> buffer);

// A new random UUID version 4 in lower-case canonical form.
std::expected<std::string, std::string> new_uuid_v4();

}  // namespace korvenal::os
