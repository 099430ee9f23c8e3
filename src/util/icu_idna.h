// What both ways of reaching ICU share: the values of its documented C interface for UTS #46
// (so that the copy loaded at run time on Windows gets the same options as the linked one),
// and the two-pass call of uidna_nameToASCII_UTF8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvenal::icu_idna {

inline constexpr std::uint32_t kCheckBidi = 0x4;
inline constexpr std::uint32_t kCheckContextJ = 0x8;
inline constexpr std::uint32_t kNontransitionalToAscii = 0x10;
inline constexpr std::uint32_t kNontransitionalToUnicode = 0x20;

// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength are off, as the URL Standard asks.
inline constexpr std::uint32_t kUrlOptions =
    kCheckBidi | kCheckContextJ | kNontransitionalToAscii | kNontransitionalToUnicode;

inline constexpr std::uint32_t kErrorEmptyLabel = 0x1;
inline constexpr std::uint32_t kErrorLabelTooLong = 0x2;
inline constexpr std::uint32_t kErrorDomainNameTooLong = 0x4;
inline constexpr std::uint32_t kErrorLeadingHyphen = 0x8;
inline constexpr std::uint32_t kErrorTrailingHyphen = 0x10;
inline constexpr std::uint32_t kErrorHyphen34 = 0x20;

// ICU reports these even though the options above switch their checks off in the standard.
inline constexpr std::uint32_t kIgnoredErrors = kErrorEmptyLabel | kErrorLabelTooLong |
                                                kErrorDomainNameTooLong | kErrorLeadingHyphen |
                                                kErrorTrailingHyphen | kErrorHyphen34;

inline constexpr int kBufferOverflowError = 15;  // U_BUFFER_OVERFLOW_ERROR; failures are > 0

// `call(out, capacity, errors, status)` runs uidna_nameToASCII_UTF8 on the domain and gives
// the length it needs; it is called again with a larger buffer when the first was too small.
template <typename Call>
std::optional<std::string> name_to_ascii(const std::string& domain, Call call) {
  if (domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  std::uint32_t errors = 0;
  int status = 0;
  auto length = call(out.data(), static_cast<std::int32_t>(out.size()), errors, status);
  if (status == kBufferOverflowError && length > 0) {
    out.resize(static_cast<std::size_t>(length));
    errors = 0;
    status = 0;
    length = call(out.data(), static_cast<std::int32_t>(out.size()), errors, status);
  }
  if (status > 0 || length < 0 || (errors & ~kIgnoredErrors) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace korvenal::icu_idna
