/*
 * Converts bytes to base64 text and back, in the standard or the URL-safe alphabet, with or
 * without padding. Both decoders end in decode_symbols, the padded one after checking and
 * stripping the '=' signs. Decoding is strict: unknown symbols, line breaks included, are errors
 * and are not skipped.
 */
#include "util/base64.h"

#include <array>
#include <cstdint>

namespace korvenal {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view symbols(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::standard ? kStandard : kUrlSafe;
}

// Maps a byte to its symbol value 0 to 63, or -1 for a byte outside the alphabet. With 256 entries
// each byte value is a valid index, provided it is cast to unsigned first, since char may be
// signed.
constexpr std::array<std::int8_t, 256> decoding_table(std::string_view alphabet) {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kStandardTable = decoding_table(kStandard);
constexpr auto kUrlSafeTable = decoding_table(kUrlSafe);

// Decodes symbols without padding. A final group of 2 or 3 symbols must leave its unused
// low bits zero; otherwise two texts would decode to the same bytes.
std::expected<std::string, std::string> decode_symbols(std::string_view text,
                                                       Base64Alphabet alphabet) {
  // A single symbol left over carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::unexpected("invalid base64 length");
  const auto& table = alphabet == Base64Alphabet::standard ? kStandardTable : kUrlSafeTable;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::int8_t value = table[static_cast<std::uint8_t>(text[i])];
    if (value < 0) return std::unexpected("invalid base64 symbol at offset " + std::to_string(i));
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    bit_count += 6;
    // After each round 0, 2, 4 or 6 bits are pending. Bits already written out stay above them and
    // fall off the top of the unsigned value, so just the low bit_count bits matter.
    if (bit_count >= 8) {
      bit_count -= 8;
      out += static_cast<char>((bits >> bit_count) & 0xFF);
    }
  }
  // "TWE" decodes to "Ma" with two zero bits left; "TWF" gives the same two bytes but leaves 01,
  // so it is refused.
  if ((bits & ((1u << bit_count) - 1)) != 0)
    return std::unexpected("invalid base64: non-zero trailing bits");
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, bool padded) {
  const std::string_view table = symbols(alphabet);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += table[(group >> shift) & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // Missing bytes count as zero, which gives the zero trailing bits the decoder insists on. "Ma"
  // makes the group 0x4D6100 and the symbols "TWE", plus one '=' when padded.
  std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
  if (rest == 2) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
  out += table[(group >> 18) & 0x3F];
  out += table[(group >> 12) & 0x3F];
  if (rest == 2) out += table[(group >> 6) & 0x3F];
  if (padded) out.append(3 - rest, '=');
  return out;
}

std::expected<std::string, std::string> base64_decode_padded(std::string_view text,
                                                             Base64Alphabet alphabet) {
  if (text.size() % 4 != 0) return std::unexpected("invalid base64 length");
  // Strips at most two signs. A third stays in the body and fails as a symbol: "A===" leaves "A=",
  // an error at offset 1.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view body = text.substr(0, text.size() - padding);
  // Padding is only canonical when it completes a final group of 2 or 3 symbols.
  if (padding > 0 && body.size() % 4 != 4 - padding)
    return std::unexpected("invalid base64 padding");
  return decode_symbols(body, alphabet);
}

// An '=' is in neither alphabet, so padded text is refused here.
std::expected<std::string, std::string> base64_decode_unpadded(std::string_view text,
                                                               Base64Alphabet alphabet) {
  return decode_symbols(text, alphabet);
}

}  // namespace korvenal
