// The update manifest comes from the network; whatever it holds must fail cleanly, and one
// that reads must carry a version that reads again and an http(s) package per platform.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = korvenal::update::parse_manifest(text);
  if (!manifest) return 0;
  const auto version = korvenal::parse_semver(manifest->version);
  if (!version || korvenal::compare_semver(*version, manifest->semver) != 0) __builtin_trap();
  for (const auto& [platform, package] : manifest->platforms) {
    if (!package.url.starts_with("http")) __builtin_trap();
  }
  return 0;
}
