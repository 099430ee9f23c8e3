/*
 * Turns a subscription text into server records. The trimmed text is told apart as JSON, share
 * links or base64 of share links, and each entry ends as a server, a notice text or a count in
 * skipped. One parser class serves all forms: it collects these while the entries are walked and
 * joins the notices when it finishes. A JSON entry is moved into its server record, so details
 * needed from it are copied out first.
 */
#include "sub/body.h"

#include <algorithm>
#include <array>

#include "sub/share_link.h"
#include "util/base64.h"
#include "util/json.h"
#include "util/text.h"

namespace korvenal {
namespace {

using nlohmann::json;

// Used when a port is missing, has another type or is not a readable number.
constexpr std::uint16_t kFallbackPort = 443;
constexpr std::array<std::string_view, 4> kNonProxyProtocols = {"freedom", "blackhole", "dns",
                                                                "loopback"};
// Compared as whole texts once the host's brackets are gone, so another spelling of the same
// address does not match here.
constexpr std::array<std::string_view, 6> kPlaceholderHosts = {
    "::", "::1", "0.0.0.0", "127.0.0.1", "localhost", "example.com"};

// Regional indicator symbols U+1F1E6..U+1F1FF are F0 9F 87 A6..BF in UTF-8.
constexpr std::size_t kIndicatorLength = 4;
// Decodes the indicator at byte offset at: F0 9F 87 A9 gives 'D', since A9 is three past A6. The
// offset must not exceed the text's size, or the unsigned subtraction below wraps.
std::optional<char> indicator_letter(std::string_view text, std::size_t at) {
  if (text.size() - at < kIndicatorLength) return std::nullopt;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (byte(0) != 0xF0 || byte(1) != 0x9F || byte(2) != 0x87) return std::nullopt;
  if (byte(3) < 0xA6 || byte(3) > 0xBF) return std::nullopt;
  return static_cast<char>('A' + (byte(3) - 0xA6));
}

// Gives null for a missing key and for a value that is no object, so lookups work on JSON of any
// shape without throwing. The result points into value and must not outlive it.
const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const std::string* text_member(const json& value, std::string_view key) {
  const json* found = member(value, key);
  return found && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// Accepts null so that it can wrap a member lookup directly.
const json* first_element(const json* array) {
  return array && array->is_array() && !array->empty() ? &array->front() : nullptr;
}

std::string protocol_of(const json& outbound) {
  const std::string* protocol = text_member(outbound, "protocol");
  return protocol ? *protocol : std::string();
}

bool contains(std::span<const std::string_view> table, std::string_view text) {
  return std::ranges::find(table, text) != table.end();
}

// --- ports -----------------------------------------------------------------------------------

std::uint16_t port_from_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return kFallbackPort;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kFallbackPort;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so the 64-bit value cannot wrap; a larger number takes the
    // fallback.
    if (value > (UINT64_MAX - digit) / 10) return kFallbackPort;
    value = value * 10 + digit;
  }
  // Keeps the low 16 bits: "65537" becomes 1 and "65536" becomes 0, and is_notice_outbound takes
  // both ports as the sign of a notice.
  return static_cast<std::uint16_t>(value);
}

// Configurations in the wild carry ports as numbers or texts; only the low 16 bits matter.
std::uint16_t port_from_value(const json* port) {
  if (!port) return kFallbackPort;
  // Negative and fractional numbers are not of the unsigned kind and end at the fallback.
  if (port->is_number_unsigned()) return static_cast<std::uint16_t>(port->get<std::uint64_t>());
  if (port->is_string()) return port_from_text(port->get_ref<const std::string&>());
  return kFallbackPort;
}

// --- private addresses -----------------------------------------------------------------------

std::optional<std::array<unsigned, 4>> parse_dotted_ipv4(std::string_view text) {
  std::array<unsigned, 4> octets{};
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned value = 0;
    // Takes at most three digits; a fourth is left over and fails the next dot check or the final
    // emptiness check.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 3) {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    // A leading zero is refused, so "010" is no octet while "0" is.
    if (digits == 0 || value > 255 || (digits > 1 && text[0] == '0')) return std::nullopt;
    octets[i] = value;
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return octets;
}

// Hex groups of an IPv6 text, a dotted IPv4 tail allowed where the address ends.
bool append_ipv6_groups(std::string_view part, bool ends_address, std::vector<unsigned>& groups) {
  // Either side of "::" may be empty and then adds no groups.
  if (part.empty()) return true;
  while (true) {
    auto colon = part.find(':');
    auto piece = part.substr(0, colon);
    if (colon == std::string_view::npos && ends_address && piece.find('.') != piece.npos) {
      auto ipv4 = parse_dotted_ipv4(piece);
      if (!ipv4) return false;
      groups.push_back((*ipv4)[0] << 8 | (*ipv4)[1]);
      groups.push_back((*ipv4)[2] << 8 | (*ipv4)[3]);
      return true;
    }
    // A leading or trailing single colon shows up here as an empty piece.
    if (piece.empty() || piece.size() > 4) return false;
    unsigned value = 0;
    for (char c : piece) {
      // Setting bit 0x20 lowers a letter and leaves a decimal digit as it is.
      auto digit = std::string_view("0123456789abcdef").find(static_cast<char>(c | 0x20));
      if (digit == std::string_view::npos) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups.push_back(value);
    if (colon == std::string_view::npos) return true;
    part.remove_prefix(colon + 1);
  }
}

// ::1 in any of its spellings (0:0:0:0:0:0:0:1, ::0001, ...).
bool is_ipv6_loopback(std::string_view text) {
  std::vector<unsigned> head;
  std::vector<unsigned> tail;
  auto gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!append_ipv6_groups(text, true, head) || head.size() != 8) return false;
  } else {
    auto after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) return false;
    if (!append_ipv6_groups(text.substr(0, gap), false, head)) return false;
    if (!append_ipv6_groups(after, true, tail)) return false;
    // The "::" has to stand for at least one group, so both sides together hold seven at most.
    if (head.size() + tail.size() > 7) return false;
    // Zeros fill the gap up to eight groups: "::1" has an empty head and a tail of one group, so
    // seven zeros come before the 1.
    head.resize(8 - tail.size(), 0);
    head.insert(head.end(), tail.begin(), tail.end());
  }
  return std::all_of(head.begin(), head.end() - 1, [](unsigned g) { return g == 0; }) &&
         head.back() == 1;
}

// Knows the IPv4 ranges 10/8, 127/8, 172.16/12, 192.168/16 and 169.254/16, but of IPv6 just the
// loopback. Host names and other IPv6 addresses give false and so count as public. The host has to
// come without brackets.
bool is_private_address(std::string_view host) {
  if (auto ip = parse_dotted_ipv4(host)) {
    unsigned a = (*ip)[0];
    unsigned b = (*ip)[1];
    return a == 10 || a == 127 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
           (a == 169 && b == 254);
  }
  return is_ipv6_loopback(host);
}

// A vless entry without encryption or TLS is a decoy when it points at a public address.
bool is_plain_public_vless(const json& outbound, std::string_view host) {
  const std::string* protocol = text_member(outbound, "protocol");
  if (!protocol || *protocol != "vless") return false;
  const json* stream = member(outbound, "streamSettings");
  const std::string* security = stream ? text_member(*stream, "security") : nullptr;
  // A missing security value counts like "none"; one such as "tls" or "reality" ends the test
  // here.
  if (security && !security->empty() && *security != "none") return false;

  const json* settings = member(outbound, "settings");
  const json* vnext = settings ? first_element(member(*settings, "vnext")) : nullptr;
  const json* user = vnext ? first_element(member(*vnext, "users")) : nullptr;
  const std::string* encryption = user ? text_member(*user, "encryption") : nullptr;
  // The first user's value has priority; the one placed directly in settings is read when that
  // user gives none.
  if (!encryption && settings) encryption = text_member(*settings, "encryption");
  if (encryption && *encryption != "none") return false;

  return !is_private_address(host);
}

json plain_outbound(std::string_view protocol, std::string_view tag) {
  json outbound = json::object();
  outbound["protocol"] = protocol;
  outbound["tag"] = tag;
  return outbound;
}

// --- the three forms -------------------------------------------------------------------------

class BodyParser {
 public:
  // Callable on an expiring parser only, because the result is moved out of it.
  SubInfo finish() && {
    result_.notice = join_notices(notices_);
    return std::move(result_);
  }

  // The entry becomes the server's configuration, so it is moved from.
  void add_json_entry(json&& entry, std::size_t index) {
    // This pointer and remarks below lead into entry, so they must not be used once entry has been
    // moved.
    const json* outbound = proxy_outbound(entry);
    if (!outbound) {
      ++result_.skipped;
      return;
    }
    // Without an address the default endpoint has an empty host and port 0, which the notice test
    // below catches.
    auto endpoint = outbound_endpoint(*outbound).value_or(Endpoint{});
    const std::string* remarks = text_member(entry, "remarks");
    // The made-up name counts from one, while server ids count from zero.
    std::string name = remarks ? *remarks : "Сервер " + std::to_string(index + 1);
    if (is_notice_outbound(*outbound, endpoint.host, endpoint.port)) {
      notices_.push_back(remarks ? *remarks : strip_flags(name));
      return;
    }
    const json* routing = member(entry, "routing");
    const json* balancers = routing ? member(*routing, "balancers") : nullptr;
    // An absent, empty or non-array balancers value means not balanced.
    bool balanced = first_element(balancers) != nullptr;
    std::string protocol = protocol_of(*outbound);  // read before the entry moves
    add_server(index, name, std::move(protocol), std::move(endpoint), balanced, std::move(entry));
  }

  void add_share_link_lines(std::string_view text) {
    std::size_t position = 0;
    while (!text.empty()) {
      auto feed = text.find('\n');
      auto line = text.substr(0, feed);
      text = feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      line = trim(line);
      // The position also advances for a line that is skipped or becomes a notice, but not for a
      // blank one. Ids can therefore have gaps: with a notice on the second of three lines, the
      // servers are "s0" and "s2".
      if (!line.empty()) add_share_link(line, position++);
    }
  }

 private:
  void add_share_link(std::string_view line, std::size_t position) {
    auto link = share_link_to_outbound(line);
    if (!link) {
      ++result_.skipped;
      return;
    }
    auto endpoint = outbound_endpoint(link->outbound).value_or(Endpoint{});
    if (is_notice_outbound(link->outbound, endpoint.host, endpoint.port)) {
      notices_.push_back(std::move(link->name));
      return;
    }
    // Read before the outbound moves into the array below.
    std::string protocol = protocol_of(link->outbound);
    json outbounds = json::array();
    // The proxy goes first because Xray sends traffic that no routing rule matches to the first
    // outbound, and this configuration has no routing section.
    outbounds.push_back(std::move(link->outbound));
    outbounds.push_back(plain_outbound("freedom", "direct"));
    outbounds.push_back(plain_outbound("blackhole", "block"));
    json config = json::object();
    config["outbounds"] = std::move(outbounds);
    add_server(position, link->name, std::move(protocol), std::move(endpoint), false,
               std::move(config));
  }

  void add_server(std::size_t position, std::string_view name, std::string protocol,
                  Endpoint endpoint, bool balanced, json config) {
    Server server;
    server.id = "s" + std::to_string(position);
    server.name = strip_flags(name);
    // Reads the raw name, since server.name has already lost its flag.
    server.country = flag_country(name);
    server.host = std::move(endpoint.host);
    server.port = endpoint.port;
    server.protocol = std::move(protocol);
    server.balanced = balanced;
    server.config = std::move(config);
    result_.servers.push_back(std::move(server));
  }

  SubInfo result_;
  std::vector<std::string> notices_;
};

std::expected<SubInfo, std::string> parse_json_form(std::string_view text) {
  auto parsed = parse_json_value(text);
  if (!parsed) return std::unexpected("bad_sub_json");
  json entries = std::move(*parsed);
  // A single configuration is handled as a list of one. An empty list gives a result without
  // servers, not an error.
  if (!entries.is_array()) entries = json::array({std::move(entries)});
  BodyParser parser;
  for (std::size_t i = 0; i < entries.size(); ++i) parser.add_json_entry(std::move(entries[i]), i);
  return std::move(parser).finish();
}

// Line breaks may sit anywhere inside a base64 body. `text` is valid UTF-8.
std::string remove_white_space(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (!is_unicode_white_space(lead)) kept += static_cast<char>(lead);
      ++i;
      continue;
    }
    // The lead byte tells how long the sequence is; the minimum keeps the reads below inside the
    // text.
    std::size_t length = std::min<std::size_t>(lead < 0xE0   ? 2
                                               : lead < 0xF0 ? 3
                                                             : 4,
                                               text.size() - i);
    // The mask keeps the lead byte's payload bits. For E3 80 80 the length is 3 and the mask 0x0F,
    // and the loop builds U+3000, the ideographic space.
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (!is_unicode_white_space(code_point)) kept.append(text.substr(i, length));
    i += length;
  }
  return kept;
}

// Tries the padded standard alphabet first, then the URL-safe one and the standard one again with
// the padding removed. The first decoding that succeeds is final: if its bytes are not valid
// UTF-8, the others are not tried.
std::optional<std::string> decode_base64_body(std::string_view text) {
  std::string compact = remove_white_space(text);
  auto bytes = base64_decode_padded(compact, Base64Alphabet::standard);
  if (!bytes) {
    std::string_view unpadded = compact;
    while (unpadded.ends_with('=')) unpadded.remove_suffix(1);
    bytes = base64_decode_unpadded(unpadded, Base64Alphabet::url_safe);
    if (!bytes) bytes = base64_decode_unpadded(unpadded, Base64Alphabet::standard);
  }
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::expected<SubInfo, std::string> parse_subscription_body(std::string_view text) {
  auto body = trim(text);
  // JSON is tested first because its strings may contain "://" as well. That marker in turn cannot
  // occur in base64, whose alphabets have no colon.
  if (body.starts_with('{') || body.starts_with('[')) return parse_json_form(body);
  BodyParser parser;
  if (body.find("://") != std::string_view::npos) {
    parser.add_share_link_lines(body);
  } else {
    auto decoded = decode_base64_body(body);
    if (!decoded) return std::unexpected("bad_sub_format");
    // Decoded text is read as share-link lines only; it is not tested for JSON again.
    parser.add_share_link_lines(*decoded);
  }
  return std::move(parser).finish();
}

// An outbound tagged "proxy" wins wherever it stands in the list. Otherwise the first one whose
// protocol is not in the helper table is taken, and a missing protocol passes that test. The
// result points into configuration.
const json* proxy_outbound(const json& configuration) {
  const json* outbounds = member(configuration, "outbounds");
  if (!outbounds || !outbounds->is_array()) return nullptr;
  for (const json& outbound : *outbounds) {
    const std::string* tag = text_member(outbound, "tag");
    if (tag && *tag == "proxy") return &outbound;
  }
  for (const json& outbound : *outbounds) {
    const std::string* protocol = text_member(outbound, "protocol");
    if (!contains(kNonProxyProtocols, protocol ? *protocol : "")) return &outbound;
  }
  return nullptr;
}

// Looks in the first vnext element, then the first servers element, then settings itself, and
// stops at the first textual address. The port comes from the same place as the address, so an
// address without a port gets 443 even if another place names one.
std::optional<Endpoint> outbound_endpoint(const json& outbound) {
  const json* settings = member(outbound, "settings");
  if (!settings) return std::nullopt;
  for (const json* candidate : {first_element(member(*settings, "vnext")),
                                first_element(member(*settings, "servers")), settings}) {
    const std::string* address = candidate ? text_member(*candidate, "address") : nullptr;
    if (address) return Endpoint{*address, port_from_value(member(*candidate, "port"))};
  }
  return std::nullopt;
}

// Brackets are removed first, so "[::1]" is compared as "::1". Private addresses other than the
// listed placeholders stay usable as servers, even for vless without encryption.
bool is_notice_outbound(const json& outbound, std::string_view host, std::uint16_t port) {
  auto h = strip_host_brackets(trim(host));
  return port == 0 || port == 1 || h.empty() || contains(kPlaceholderHosts, h) ||
         is_plain_public_vless(outbound, h);
}

// The index tested for colons is that of the input: if the first text is blank and dropped, the
// second still loses its colons although it now leads.
std::vector<std::string> notice_parts(std::span<const std::string> texts) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string stripped = strip_flags(texts[i]);
    std::string_view part = stripped;
    // A later notice loses its trailing colons: they read as labels once joined.
    if (i > 0) {
      while (part.ends_with(':')) part.remove_suffix(1);
    }
    part = trim(part);
    if (!part.empty()) parts.emplace_back(part);
  }
  return parts;
}

// For example "Expires:", "in 3 days:" and a blank text become "Expires: in 3 days". The colon
// loop at the end matters for a lone notice, whose own colons were kept.
std::optional<std::string> join_notices(std::span<const std::string> texts) {
  auto parts = notice_parts(texts);
  if (parts.empty()) return std::nullopt;
  std::string joined = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) joined += " " + parts[i];
  while (joined.ends_with(':')) joined.pop_back();
  return joined;
}

// The two symbols need not be adjacent, and the letters are not checked against real country
// codes. U+1F1E9 followed by U+1F1EA gives "DE"; a single symbol gives none.
std::optional<std::string> flag_country(std::string_view text) {
  std::string code;
  for (std::size_t i = 0; i < text.size() && code.size() < 2; ++i) {
    if (auto letter = indicator_letter(text, i)) {
      code += *letter;
      // The loop's own step adds the fourth byte.
      i += kIndicatorLength - 1;
    }
  }
  if (code.size() < 2) return std::nullopt;
  return code;
}

// Removes every indicator symbol, paired or not. A text made of nothing else is returned trimmed
// with its flags, so such a name does not turn out blank.
std::string strip_flags(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (indicator_letter(text, i)) {
      i += kIndicatorLength - 1;
    } else {
      kept += text[i];
    }
  }
  auto trimmed = trim(kept);
  return std::string(trimmed.empty() ? trim(text) : trimmed);
}

}  // namespace korvenal
