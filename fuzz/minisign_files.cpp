// Signature and key texts arrive with the manifest and with the build; both readers must
// fail cleanly on any input, and a signature that reads must not verify over other bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto key = korvenal::update::parse_minisign_key_file(text);
  (void)korvenal::update::parse_minisign_key_base64(text);
  const auto signature = korvenal::update::parse_minisign_signature(text);
  if (key && signature && korvenal::update::verify_minisign(*key, *signature, text)) {
    __builtin_trap();  // would be a forged signature over its own text
  }
  return 0;
}
