#include "os/random.h"

#include <windows.h>
// After windows.h, which it relies on.
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>

#include "os/error.h"

namespace korvenal::os {

std::expected<void, std::string> fill_random(std::span<std::uint8_t> buffer) {
  // One call takes at most a ULONG's worth of bytes.
  constexpr std::size_t kMaxChunk = 1u << 30;
  while (!buffer.empty()) {
    const auto chunk = buffer.first(std::min(buffer.size(), kMaxChunk));
    const NTSTATUS status = ::BCryptGenRandom(
        nullptr, chunk.data(), static_cast<ULONG>(chunk.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!NT_SUCCESS(status)) {
      return std::unexpected(os_error_text(static_cast<int>(::RtlNtStatusToDosError(status))));
    }
    buffer = buffer.subspan(chunk.size());
  }
  return {};
}

}  // namespace korvenal::os
