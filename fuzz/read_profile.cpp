// "profile.json" is read at every start; a corrupt or hostile file must fail cleanly, and a
// profile that loads must survive a save and a reload unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto profile = korvenal::read_profile(text);
  if (!profile) return 0;
  const auto reloaded = korvenal::read_profile(korvenal::profile_to_pretty_json(*profile));
  if (!reloaded || !(*reloaded == *profile)) __builtin_trap();
  return 0;
}
