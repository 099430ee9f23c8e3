// The application/x-www-form-urlencoded parser, for query strings.
#include "util/text.h"
#include "util/url.h"

namespace korvenal {
namespace {

std::string valid_utf8(std::string bytes) {
  return is_valid_utf8(bytes) ? std::move(bytes) : utf8_lossy(bytes);
}

std::string decode_form_component(std::string_view text) {
  std::string spaced(text);
  // Text with neither "+" nor "%" needs no decoding, only the UTF-8 repair.
  if (text.find_first_of("+%") == std::string_view::npos) return valid_utf8(std::move(spaced));
  // Blanks are put in before the escapes are decoded, so "a+b%2Bc" gives "a b+c" and an escaped
  // plus survives.
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return valid_utf8(percent_decode(spaced));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view bytes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!bytes.empty()) {
    auto amp = bytes.find('&');
    auto piece = bytes.substr(0, amp);
    // Without the npos test, amp + 1 would wrap to 0 and the same piece would be read forever.
    bytes = amp == std::string_view::npos ? std::string_view{} : bytes.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    auto name = piece.substr(0, eq);
    auto value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    // Decoding after the split keeps "%26" and "%3D" as data.
    pairs.emplace_back(decode_form_component(name), decode_form_component(value));
  }
  return pairs;
}

}  // namespace korvenal
