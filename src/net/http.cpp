/*
 * Looks up header fields by name, ignoring ASCII case, in a list that may repeat names. The
 * results are views into the caller's headers, so they hold only while that list stays alive and
 * unchanged.
 */
#include "net/http.h"

#include <algorithm>

#include "util/text.h"

namespace korvenal {

std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name) {
  const std::string wanted = ascii_lower(name);
  const auto found = std::ranges::find_if(
      headers, [&](const HttpHeader& header) { return ascii_lower(header.name) == wanted; });
  if (found == headers.end()) return std::nullopt;
  // An empty value is still a find, distinct from none.
  return found->value;
}

std::vector<std::string_view> header_values(const HttpHeaders& headers, std::string_view name) {
  const std::string wanted = ascii_lower(name);
  std::vector<std::string_view> values;
  for (const auto& header : headers) {
    if (ascii_lower(header.name) == wanted) values.push_back(header.value);
  }
  return values;
}

}  // namespace korvenal
