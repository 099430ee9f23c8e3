// What the system's proxy setting gives back for flags written to it. Windows and the Linux
// desktop keep them as written. Wine keeps only whether the server is used, so it reads other
// flags back as direct alone (3 as 2, 9 as 1). This is the one place that knows of it.
#pragma once

#include <cstdint>

#include "sysproxy/system_proxy.h"
#include "test_env.h"

namespace korvenal::testing {

inline std::uint32_t proxy_flags_as_read_back(std::uint32_t written) {
  if (!under_wine()) return written;
  return (written & kProxyTypeProxy) != 0 ? kProxyTypeProxy : kProxyTypeDirect;
}

}  // namespace korvenal::testing
