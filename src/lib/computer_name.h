// The computer's own name, as the device identity reports it.
#pragma once

#include <optional>
#include <string>

namespace korvenal {

// The host name as UTF-8, or none when it cannot be read or is not valid text.
std::optional<std::string> computer_name();

}  // namespace korvenal
