// The host parser of the URL parser; not for use outside src/util/url*.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvenal::url_detail {

// The serialised host, or none when the text is no valid host. Special schemes get domains
// (through IDNA) and IPv4 addresses; the others opaque hosts.
std::optional<std::string> parse_host(std::string_view input, bool special);

}  // namespace korvenal::url_detail
