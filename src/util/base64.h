// Strict base64: standard ("+/") and URL-safe ("-_") alphabets, padded-and-canonical or
// unpadded. Decoders refuse any byte outside the alphabet (white space included) and a last
// symbol whose unused bits are not zero, so each text decodes in exactly one way.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace korvenal {

enum class Base64Alphabet { standard, url_safe };

std::string base64_encode(std::string_view bytes,
                          Base64Alphabet alphabet = Base64Alphabet::standard, bool padded = true);

// Length a multiple of 4, with exactly the "=" that the data length calls for.
std::expected<std::string, std::string> base64_decode_padded(
    std::string_view text, Base64Alphabet alphabet = Base64Alphabet::standard);

// No "=" at all; a length of 1 modulo 4 is refused.
std::expected<std::string, std::string> base64_decode_unpadded(
    std::string_view text, Base64Alphabet alphabet = Base64Alphabet::standard);

}  // namespace korvenal
