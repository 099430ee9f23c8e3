/*
 * Provides domain conversion and lower-casing through the linked ICU library. domain_to_ascii
 * hands name_to_ascii a callback around the C interface, using one shared UTS #46 instance, while
 * to_lower goes through ICU's UTF-16 string class.
 */
#include <unicode/locid.h>
#include <unicode/uidna.h>
#include <unicode/unistr.h>

#include "util/icu_idna.h"
#include "util/unicode.h"

namespace korvenal::unicode {
namespace {

static_assert(icu_idna::kCheckBidi == UIDNA_CHECK_BIDI);
static_assert(icu_idna::kCheckContextJ == UIDNA_CHECK_CONTEXTJ);
static_assert(icu_idna::kNontransitionalToAscii == UIDNA_NONTRANSITIONAL_TO_ASCII);
static_assert(icu_idna::kNontransitionalToUnicode == UIDNA_NONTRANSITIONAL_TO_UNICODE);
static_assert(icu_idna::kErrorEmptyLabel == UIDNA_ERROR_EMPTY_LABEL);
static_assert(icu_idna::kErrorLabelTooLong == UIDNA_ERROR_LABEL_TOO_LONG);
static_assert(icu_idna::kErrorDomainNameTooLong == UIDNA_ERROR_DOMAIN_NAME_TOO_LONG);
static_assert(icu_idna::kErrorLeadingHyphen == UIDNA_ERROR_LEADING_HYPHEN);
static_assert(icu_idna::kErrorTrailingHyphen == UIDNA_ERROR_TRAILING_HYPHEN);
static_assert(icu_idna::kErrorHyphen34 == UIDNA_ERROR_HYPHEN_3_4);
static_assert(icu_idna::kBufferOverflowError == U_BUFFER_OVERFLOW_ERROR);

// Opened on first use and kept for the life of the process. A failed open is kept too, so later
// calls also get nullptr.
const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* made = uidna_openUTS46(icu_idna::kUrlOptions, &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

}  // namespace

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  return icu_idna::name_to_ascii(domain, [&](char* out, std::int32_t capacity,
                                             std::uint32_t& errors, int& status) {
    // Fresh for each pass, since ICU does nothing when handed a status that already holds a
    // failure.
    UErrorCode code = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const auto length = uidna_nameToASCII_UTF8(
        idna, domain.data(), static_cast<std::int32_t>(domain.size()), out, capacity, &info, &code);
    errors = info.errors;
    // Warnings are negative and pass: the exactly sized second buffer has no room for a
    // terminator, which ICU reports that way.
    status = code;
    return length;
  });
}

std::string to_lower(const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  // The root locale keeps "I" becoming "i" even on a Turkish system.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

bool has_full_uts46() {
  return true;
}

}  // namespace korvenal::unicode
