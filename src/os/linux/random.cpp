/*
 * Fills a buffer from getrandom(), going on after a signal or a short read: if 300 bytes are
 * wanted and 256 arrive, the next call asks for 44.
 */
#include "os/random.h"

#include <sys/random.h>

#include <cerrno>

#include "os/error.h"

namespace korvenal::os {

std::expected<void, std::string> fill_random(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace korvenal::os
