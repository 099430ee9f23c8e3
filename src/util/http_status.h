// Standard reason phrases of HTTP status codes, for texts such as "http 502 Bad Gateway".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvenal {

// The registered phrase ("Service Unavailable" for 503), or none for an unregistered code.
std::optional<std::string_view> http_reason_phrase(int status);

// The code, a blank and its phrase: "502 Bad Gateway"; "599 <unknown status code>".
std::string http_status_text(int status);

}  // namespace korvenal
