// The URL Standard's host parser: IPv6, IPv4 in all its number forms, domains through
// UTS #46 (the platform's ICU), and opaque hosts of non-special schemes.

#include <array>
#include <cstdint>
#include <vector>

#include "util/text.h"
#include "util/unicode.h"
#include "util/url_internal.h"

namespace korvenal::url_detail {
namespace {

bool is_forbidden_host_code_point(unsigned char c) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of the literal; as a plain C string it would end at its leading
  // NUL.
  return "\0\t\n\r #/:<>?@[\\]^|"sv.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every radix in use, so a caller rejects bad characters with a single "digit >=
  // radix" test.
  return 99;
}

// ---- IPv6 ----

using Ipv6 = std::array<std::uint16_t, 8>;

// Reads the dotted IPv4 tail of an IPv6 address into two pieces at address[piece].
bool parse_ipv4_in_ipv6(std::string_view text, std::size_t& at, Ipv6& address, std::size_t& piece) {
  // The four numbers fill two pieces, so piece 6 is the last place where they can start.
  if (piece > 6) return false;
  int numbers_seen = 0;
  while (at < text.size()) {
    if (numbers_seen > 0) {
      if (text[at] != '.' || numbers_seen >= 4) return false;
      ++at;
    }
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
    // -1 means that no digit has been read yet. This tells a lone "0", which is accepted, from
    // "01", where the second digit finds value 0 and fails.
    int value = -1;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      int digit = text[at] - '0';
      if (value == 0) return false;  // no leading zeros
      value = value < 0 ? digit : value * 10 + digit;
      if (value > 255) return false;
      ++at;
    }
    // Two numbers share one piece, high byte first: "192.168" gives 192 * 0x100 + 168 = 0xC0A8.
    // The piece index therefore moves on only after the second and fourth number.
    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + value);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece;
  }
  return numbers_seen == 4;
}

// Pieces are stored from the left as they are read, and compress remembers the index just after
// the "::". Once the text ends, the pieces read after that point are moved to the right end, which
// leaves the zeros in between.
std::optional<Ipv6> parse_ipv6(std::string_view text) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t at = 0;
  // Reading past the end gives NUL, so the look-ahead tests below need no bounds checks of their
  // own.
  auto at_char = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  if (at_char(0) == ':') {
    if (at_char(1) != ':') return std::nullopt;
    at = 2;
    // The "::" itself takes up one piece, left at zero, so it stands for at least one zero piece.
    compress = ++piece;
  }
  while (at < text.size()) {
    // Checked before the colon test, so a "::" after eight full pieces fails too.
    if (piece == 8) return std::nullopt;
    if (text[at] == ':') {
      if (compress) return std::nullopt;
      ++at;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at < text.size() && is_hex_digit(text[at])) {
      value = value * 16 + static_cast<unsigned>(digit_value(text[at]));
      ++at;
      ++length;
    }
    if (at_char(at) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the first decimal number of the IPv4 tail, so step back
      // and let the other parser read them again.
      at -= length;
      if (!parse_ipv4_in_ipv6(text, at, address, piece)) return std::nullopt;
      break;
    }
    if (at_char(at) == ':') {
      ++at;
      // A single colon at the end, as in "1:", is an error. In "1::" the second colon is still
      // unread here and is taken as the compression on the next round.
      if (at >= text.size()) return std::nullopt;
    } else if (at < text.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    // Moves the last piece first. For "::1", compress is 1 and piece is 2, so one swap exchanges
    // address[1] with address[7] and gives 0:0:0:0:0:0:0:1.
    for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps) {
      std::swap(address[piece], address[*compress + swaps - 1]);
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// The first longest run of two or more zero pieces is written as "::".
std::string serialize_ipv6(const Ipv6& address) {
  std::optional<std::size_t> compress;
  // Starting at 1 rules out single zero pieces, and the strict comparison below keeps the first of
  // equally long runs.
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) ++run;
    if (run > longest) {
      longest = run;
      compress = i;
    }
    i += run == 0 ? 1 : run;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // Past the start, the piece before has already written one ":", so one more completes the
      // "::".
      out += i == 0 ? "::" : ":";
      // The loop's own ++i takes the last step over the run.
      i += longest - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned nibble = (address[i] >> shift) & 0xF;
      // Leading zeros are dropped, but the last nibble is written in any case, so 0x00a0 gives
      // "a0" and 0 gives "0".
      if (nibble == 0 && !started && shift != 0) continue;
      started = true;
      out += kHex[nibble];
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- IPv4 ----

// One dotted part: decimal, octal with a leading "0", or hex after "0x"; none when it holds
// another character. Values are capped just above 32 bits, which every caller rejects.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // A bare "0x" leaves no digits and so counts as 0.
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kCap = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (char c : text) {
    auto digit = static_cast<unsigned>(digit_value(c));
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Capping in every round keeps the product far below 64 bits however long the text is, and the
    // capped value still fails the range checks in parse_ipv4.
    if (value > kCap) value = kCap;
  }
  return value;
}

// Returns at least one part, even for empty text, which parse_ipv4 relies on when it calls back().
// Neighbouring dots give an empty part, which parse_ipv4_number refuses.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// Whether the last label (ignoring one trailing dot) is a number, which makes the whole
// host an IPv4 address.
bool ends_in_number(std::string_view domain) {
  if (domain.ends_with('.')) domain.remove_suffix(1);
  auto dot = domain.rfind('.');
  auto last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && c >= '0' && c <= '9';
  // The digit test is needed besides the parser: "09" is no valid octal number, yet it must count
  // as numeric so that parse_ipv4 rejects the host instead of it passing as a domain.
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  auto parts = split_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  std::uint64_t last = numbers.back();
  if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// ---- Domains ----

// An ASCII domain is only lower-cased: the test data keeps ASCII labels that are not valid
// IDNA ("xn--", or punycode of mapped code points) as they are, so UTS #46 is only for the rest.
bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::optional<std::string> domain_to_ascii(std::string domain) {
  if (!is_ascii(domain)) {
    auto ascii = unicode::domain_to_ascii(domain);
    if (!ascii) return std::nullopt;
    domain = std::move(*ascii);
  } else {
    for (char& c : domain) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
  }
  if (domain.empty()) return std::nullopt;
  // Checked on the final form, because percent decoding and the UTS #46 mapping can both bring in
  // forbidden characters: "a%2Fb" arrives here as "a/b" and fails.
  for (char c : domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return domain;
}

// Escapes already in the input stay as they are, since "%" is allowed here, while other bytes
// outside printable ASCII are escaped one by one: "é" gives "%C3%A9". Empty input gives an empty
// host.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : input) {
    auto byte = static_cast<unsigned char>(c);
    if (is_forbidden_host_code_point(byte)) return std::nullopt;
    if (byte < 0x20 || byte > 0x7E) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (!special) return parse_opaque_host(input);
  // Decoding comes first, so the later steps see the real characters: "ex%41mple.com" becomes
  // "example.com".
  auto domain = domain_to_ascii(utf8_lossy(percent_decode(input)));
  if (!domain) return std::nullopt;
  if (!ends_in_number(*domain)) return domain;
  auto address = parse_ipv4(*domain);
  if (!address) return std::nullopt;
  return serialize_ipv4(*address);
}

}  // namespace korvenal::url_detail
