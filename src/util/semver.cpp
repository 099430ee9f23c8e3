/*
 * Parses version text strictly and orders the results. parse_semver cuts the text from the right,
 * first the build metadata, then the pre-release, and checks each piece with the small helpers
 * before storing it; an error message travels up through std::expected and gets the whole text in
 * front. Comparison works on the parsed fields and relies on those checks, above all on
 * pre-release numbers having no leading zeros, since digits are compared as strings.
 */
#include "util/semver.h"

#include <algorithm>
#include <charconv>

namespace korvenal {
namespace {

bool is_digits(std::string_view text) {
  // Empty text does not count as digits, which makes "1..2" fail in read_number.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool has_leading_zero(std::string_view digits) {
  return digits.size() > 1 && digits[0] == '0';
}

std::expected<std::uint64_t, std::string> read_number(std::string_view text,
                                                      std::string_view what) {
  if (!is_digits(text)) return std::unexpected("invalid " + std::string(what) + " number");
  if (has_leading_zero(text)) {
    return std::unexpected("leading zero in the " + std::string(what) + " number");
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only digits reach this point, so the error left is a value above 18446744073709551615.
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::unexpected(std::string(what) + " number too large");
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = text.find('.', start);
    // At the last part dot is npos, and npos - start still covers the rest, so substr stops at the
    // end. "1..2" gives three parts, the middle one empty, and empty text gives one empty part.
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::expected<std::vector<std::string>, std::string> read_identifiers(std::string_view text,
                                                                      bool numbers_canonical) {
  std::vector<std::string> identifiers;
  for (auto part : split_dots(text)) {
    if (!is_identifier(part))
      return std::unexpected("invalid identifier \"" + std::string(part) + "\"");
    // With numbers_canonical set, "01" is refused but "01a" passes, as it is not a number. Build
    // metadata is read without the flag, so "001" is allowed there.
    if (numbers_canonical && is_digits(part) && has_leading_zero(part)) {
      return std::unexpected("leading zero in the identifier \"" + std::string(part) + "\"");
    }
    identifiers.emplace_back(part);
  }
  return identifiers;
}

// Numeric identifiers compare as numbers (by length first: they have no leading zeros, or,
// in build metadata, are compared as written) and below alphanumeric ones, which compare
// by their ASCII bytes.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = is_digits(a), b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Works for long numbers without overflow: "9" is below "10" because 1 digit is fewer than 2.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Field by field; when one list is a prefix of the other, the longer one is higher.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  // "alpha" and "alpha.1" agree in the first field, then 1 < 2 makes "alpha" the lower one.
  return a.size() <=> b.size();
}

std::strong_ordering compare_pre_release(const SemVer& a, const SemVer& b) {
  // An empty list means a release, which ranks above its own pre-releases. It must not reach the
  // prefix rule, where the empty list would be the lower one.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return b.pre_release.size() == a.pre_release.size() ? std::strong_ordering::equal
           : a.pre_release.empty()                      ? std::strong_ordering::greater
                                                        : std::strong_ordering::less;
  }
  return compare_identifiers(a.pre_release, b.pre_release);
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  const auto fail = [&](const std::string& why) {
    return std::unexpected("invalid version \"" + std::string(text) + "\": " + why);
  };
  SemVer version;
  auto core = text;
  // The build part goes first because it may hold a "-": in "1.2.3+a-b" a search of the whole text
  // would find a pre-release that is not there.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    auto build = read_identifiers(core.substr(plus + 1), false);
    if (!build) return fail(build.error());
    version.build = std::move(*build);
    core = core.substr(0, plus);
  }
  // The first "-" ends the numbers; later ones belong to the identifiers, as in "1.0.0-a-b".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    auto pre = read_identifiers(core.substr(dash + 1), true);
    if (!pre) return fail(pre.error());
    version.pre_release = std::move(*pre);
    core = core.substr(0, dash);
  }
  auto numbers = split_dots(core);
  if (numbers.size() != 3) return fail("expected MAJOR.MINOR.PATCH");
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = read_number(numbers[i], names[i]);
    if (!number) return fail(number.error());
    *fields[i] = *number;
  }
  return version;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  if (auto order = compare_pre_release(a, b); order != 0) return order;
  // The plain prefix rule applies here, so 1.0.0+1 is above 1.0.0 and is_newer_version calls it
  // newer.
  return compare_identifiers(a.build, b.build);
}

bool is_newer_version(const SemVer& offered, const SemVer& running) {
  return compare_semver(offered, running) == std::strong_ordering::greater;
}

}  // namespace korvenal
