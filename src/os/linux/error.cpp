#include "os/error.h"

#include <cerrno>
#include <cstring>

namespace korvenal::os {

std::string os_error_text(int code) {
  // strerrordesc_np has no "Unknown error N" fallback, so it tells a code without a message
  // apart; the XSI strerror_r reports such a code as EINVAL.
  const char* message = strerrordesc_np(code);
  if (message == nullptr) return format_os_error_without_message(code, "strerror_r", EINVAL);
  return format_os_error(code, message);
}

int last_os_error() {
  return errno;
}

}  // namespace korvenal::os
