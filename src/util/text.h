// Text helpers shared by every module: trimming, case mapping, percent-decoding and UTF-8.
// Texts are UTF-8 byte strings; functions that may meet other bytes say what they do with them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvenal {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Removes White_Space characters from both ends. Bytes that are not valid UTF-8 are kept.
std::string_view trim(std::string_view text);

// Lower-cases A-Z only; every other byte stays as it is.
std::string ascii_lower(std::string_view text);

// Full Unicode lower-case mapping (through the platform's ICU). Invalid UTF-8 is replaced with
// U+FFFD first.
std::string unicode_lower(std::string_view text);

// "%" and two hex digits (either case) become that byte; any other "%" and every "+" stay.
// Gives bytes: each caller decides what invalid UTF-8 means for it.
std::string percent_decode(std::string_view text);

// The same decoding, for callers that need text: none when the bytes are not valid UTF-8.
std::optional<std::string> percent_decode_utf8(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal ill-formed subpart with U+FFFD (the Unicode/WHATWG practice).
std::string utf8_lossy(std::string_view bytes);

// The text in double quotes as a debug print shows it: a quote or backslash gets a backslash,
// LF, CR, TAB and NUL their short escapes, other C0 and C1 controls and DEL "\u{hex}".
std::string debug_quoted(std::string_view text);

}  // namespace korvenal
