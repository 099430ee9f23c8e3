// URLs as the WHATWG URL Standard parses and serialises them, and the
// application/x-www-form-urlencoded parser for query strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvenal {

// A parsed URL. Every component is held in its serialised (percent-encoded) form.
struct Url {
  std::string scheme;  // lower-case, without the ":"
  std::string username;
  std::string password;
  // Domain (ASCII, lower-case), dotted IPv4, "[IPv6]", opaque host, or empty; none when the
  // URL has no authority at all ("mailto:x").
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // none when absent or equal to the scheme's default
  std::string path;                   // "/a/b", or the opaque path of "mailto:x" ("x")
  bool opaque_path = false;
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  std::string href() const;

  bool operator==(const Url&) const = default;
};

// Parses UTF-8 text (invalid bytes count as U+FFFD) against an optional base URL.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// Splits on "&", then each piece at its first "=" (no "=" gives an empty value); "+" means a
// blank, percent escapes are decoded, and invalid UTF-8 becomes U+FFFD. Empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view bytes);

}  // namespace korvenal
