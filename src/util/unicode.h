// The Unicode services that come from the platform's ICU: UTS #46 mapping of domains for the
// URL parser's hosts, and full lower-case mapping. Linux links ICU; Windows loads its own
// icu.dll at run time and falls back to the system's IDN and case-mapping calls without it.
#pragma once

#include <optional>
#include <string>

namespace korvenal::unicode {

// ToASCII of a UTF-8 domain with the URL Standard's options; none when it is no valid domain.
std::optional<std::string> domain_to_ascii(const std::string& domain);

// Full lower-case mapping of valid UTF-8 in the root locale.
std::string to_lower(const std::string& text);

// False when domains go through the system's older IDN call instead of full UTS #46, whose
// answers differ for some inputs.
bool has_full_uts46();

}  // namespace korvenal::unicode
