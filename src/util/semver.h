// Semantic versions (2.0.0): strict parsing and precedence, for the update check.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvenal {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly: no "v" prefix, no white space, no leading zeros
// in numbers, identifiers of ASCII letters, digits and "-" only, none empty.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Precedence: the numbers, then the pre-release (a version without one is higher), then the
// build metadata as the last tie-break, compared like a pre-release except that a version
// without metadata is the lower one.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

// Whether `offered` is strictly higher than `running`; equal or lower is never an update.
bool is_newer_version(const SemVer& offered, const SemVer& running);

}  // namespace korvenal
