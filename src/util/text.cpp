/*
 * Text helpers built mostly on one UTF-8 decoder. decode_utf8 takes one step at a position and
 * reports how many bytes it used and whether they were well formed; trimming, validation and
 * repair are loops around it that move on by that length, which is at least 1, so they end.
 * Percent-decoding works on plain bytes, and percent_decode_utf8 adds the validity check. trim
 * returns a view into its argument, so that text must outlive the result.
 */
#include "util/text.h"

#include <cstdint>
#include <cstdio>

#include "util/unicode.h"

namespace korvenal {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// One step of UTF-8 decoding. An ill-formed sequence reports the length of its maximal
// subpart (at least one byte), so that each subpart becomes one U+FFFD.
struct Decoded {
  char32_t code_point;
  std::size_t length;
  // Needed besides the code point, since a real U+FFFD in the text decodes to the same value as
  // kReplacement.
  bool valid;
};

Decoded decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
  // The lead byte is read without a bounds check, so pos must be below text.size().
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  char32_t code_point = 0;
  // C0 and C1 could only start overlong two-byte forms, so they fall through to the invalid case.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacement, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) return {kReplacement, i, false};
    const std::uint8_t next = byte(i);
    const std::uint8_t min = i == 1 ? low : 0x80;
    const std::uint8_t max = i == 1 ? high : 0xBF;
    // The offending byte is not counted, so decoding goes on with it: E2 41 gives one replacement
    // of length 1 and then "A".
    if (next < min || next > max) return {kReplacement, i, false};
    // For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length, true};
}

// Length of the White_Space character that ends the text, or 0. A lead byte always starts a
// new character, so the candidate suffixes can be matched without decoding from the start.
std::size_t white_space_suffix(std::string_view text) {
  // Three bytes are enough, as the highest White_Space code point is U+3000.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const std::size_t pos = text.size() - length;
    const Decoded decoded = decode_utf8(text, pos);
    // The length must match too: the suffix " a" starts with a valid space, but that space does
    // not end the text.
    if (decoded.valid && decoded.length == length && is_unicode_white_space(decoded.code_point))
      return length;
  }
  return 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Control {
  unsigned code;
  std::size_t length;  // in bytes
};

// A control character at the front of the text: C0, DEL, or a C1 control in its UTF-8 form.
std::optional<Control> control_at(std::string_view text) {
  // The first byte is read unchecked, so the text must not be empty.
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x20 || first == 0x7f) return Control{first, 1};
  const unsigned second = text.size() > 1 ? static_cast<unsigned char>(text[1]) : 0;
  // After the lead byte C2 the second byte equals the code point in this range, so C2 85 is
  // U+0085.
  if (first == 0xc2 && second >= 0x80 && second <= 0x9f) return Control{second, 2};
  return std::nullopt;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    const Decoded decoded = decode_utf8(text, 0);
    if (!decoded.valid || !is_unicode_white_space(decoded.code_point)) break;
    text.remove_prefix(decoded.length);
  }
  while (const std::size_t length = white_space_suffix(text)) text.remove_suffix(length);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string unicode_lower(std::string_view text) {
  // utf8_lossy comes first because unicode::to_lower expects valid UTF-8.
  return unicode::to_lower(utf8_lossy(text));
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two more bytes must follow the "%", so a cut-off "%4" is copied as it is. "%41" gives 4 * 16
    // + 1 = 65, "A". The output is not scanned again, so "%2541" ends as "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::string> percent_decode_utf8(std::string_view text) {
  std::string decoded = percent_decode(text);
  // Checked after decoding, because one character may be spread over several escapes, as in
  // "%E2%82%AC".
  if (!is_valid_utf8(decoded)) return std::nullopt;
  return decoded;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded decoded = decode_utf8(bytes, pos);
    if (!decoded.valid) return false;
    pos += decoded.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded decoded = decode_utf8(bytes, pos);
    if (decoded.valid) {
      out.append(bytes.substr(pos, decoded.length));
    } else {
      out += kReplacementUtf8;
    }
    pos += decoded.length;
  }
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (const auto control = control_at(text.substr(i))) {
          // Codes end at 0x9f, so the longest escape is 6 characters and the final NUL.
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", control->code);
          out += escape;
          // One less than the length, as the loop adds the last step.
          i += control->length - 1;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace korvenal
