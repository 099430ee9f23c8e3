/*
 * Reads the host name through POSIX gethostname.
 */
#include "lib/computer_name.h"

#include <limits.h>
#include <unistd.h>

#include "util/text.h"

namespace korvenal {

std::optional<std::string> computer_name() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte is held back, so a truncated name still ends in zero.
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  std::string text(name);
  if (text.empty() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace korvenal
