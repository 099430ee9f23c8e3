/*
 * Obtains a subscription from a key. The key is trimmed and freed of an app-link prefix, then
 * parsed on the spot if it is a pasted list of share links, or else requested over HTTP. Response
 * headers add usage, title and page addresses to the parsed servers. Failures come back as short
 * codes such as "bad_key", or as the HTTP client's own text. A result without servers is an error,
 * unless the headers of a download show that the subscription has expired.
 */
#include "sub/download.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "sub/body.h"
#include "sub/share_link.h"
#include "util/base64.h"
#include "util/text.h"
#include "util/time.h"
#include "util/url.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, 3> kKeyPrefixes = {"korvenal://add?url=", "korvenal://add/",
                                                          "happ://add/"};
constexpr std::array<std::string_view, 4> kProxySchemes = {"http", "https", "socks5", "socks5h"};
constexpr std::string_view kBase64TitlePrefix = "base64:";

// Each non-blank line is a share link: the key is a pasted list, not an address.
bool is_pasted_list(std::string_view key) {
  // A key that opens with a share link passes at once, whatever its later lines hold; the body
  // parser counts lines it cannot read as skipped.
  if (is_share_link(key)) return true;
  while (true) {
    auto feed = key.find('\n');
    auto line = key.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!trim(line).empty() && !is_share_link(line)) return false;
    if (feed == std::string_view::npos) return true;
    key.remove_prefix(feed + 1);
  }
}

bool is_valid_proxy_url(const std::string& text) {
  auto url = parse_url(text);
  return url && url->host && !url->host->empty() &&
         std::ranges::find(kProxySchemes, url->scheme) != kProxySchemes.end();
}

HttpRequest subscription_request(const std::optional<std::string>& proxy, const std::string& url,
                                 const DeviceInfo& device) {
  HttpRequest request;
  request.url = url;
  request.headers = {{"x-hwid", device.hwid},
                     {"x-device-os", device.os},
                     {"x-ver-os", device.arch},
                     {"x-device-model", device.model},
                     {"accept-language", "ru"}};
  request.user_agent = "Korvenal/" + device.version + " (" + device.os + "; Xray-core)";
  request.timeout = 20s;
  request.connect_timeout = 10s;
  // An unusable proxy text raises no error; the request then keeps its default proxy setting.
  if (proxy && is_valid_proxy_url(*proxy)) request.proxy = HttpProxy::via(*proxy);
  return request;
}

std::string status_error(int status) {
  if (status == 403 || status == 404) return "sub_not_found";
  return "sub_http_" + std::to_string(status);
}

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

// --- usage header ----------------------------------------------------------------------------

// For a decimal number beyond a double's range: whether it is huge rather than tiny. Its
// leading significant digit's place plus the exponent tells, and is far from zero either way.
bool is_beyond_one(std::string_view number) {
  // Two traced cases: "1e400" has place 1 and shift 400, so 401 means huge; "0.001e-400" has place
  // -2 and shift -400, so -402 means tiny.
  auto mark = number.find_first_of("eE");
  auto mantissa = number.substr(0, mark);
  auto whole = mantissa.substr(0, mantissa.find('.'));
  std::int64_t place = 0;
  if (auto lead = whole.find_first_not_of('0'); lead != std::string_view::npos) {
    place = static_cast<std::int64_t>(whole.size() - lead);
  } else {
    // The minimum covers a mantissa without a point, where skipping one more character would pass
    // its end.
    auto fraction = mantissa.substr(std::min(whole.size() + 1, mantissa.size()));
    place = -static_cast<std::int64_t>(fraction.find_first_not_of('0'));
  }
  auto exponent = mark == std::string_view::npos ? std::string_view() : number.substr(mark + 1);
  bool negative = exponent.starts_with('-');
  if (negative || exponent.starts_with('+')) exponent.remove_prefix(1);
  std::int64_t shift = 0;
  // The cap keeps a very long exponent from overflowing while leaving its sign decisive.
  for (char c : exponent) shift = std::min<std::int64_t>(shift * 10 + (c - '0'), 1'000'000);
  return place + (negative ? -shift : shift) > 0;
}

// Read as a floating-point number, then cut to an unsigned 64-bit count, saturating.
std::optional<std::uint64_t> usage_number(std::string_view text) {
  // from_chars takes no leading plus, so it is removed here. A second sign is refused, as "+-5"
  // would otherwise read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters make the number invalid, as in "12GB".
  if (end != text.data() + text.size()) return std::nullopt;
  // from_chars leaves value untouched in this case, so the text itself has to tell huge from tiny.
  if (error == std::errc::result_out_of_range) {
    bool huge = !text.starts_with('-') && is_beyond_one(text);
    return huge ? std::numeric_limits<std::uint64_t>::max() : 0;
  }
  // Still needed after the end check: for an empty text the end matches although nothing was read.
  if (error != std::errc{}) return std::nullopt;
  if (std::isnan(value) || value <= 0) return 0;
  // The bound is 2 to the 64th; casting a double that large to the integer type would be
  // undefined.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// Reads pairs such as "upload=100; download=200; total=1000; expire=0", which give 300 used, a
// total of 1000 and no expiry. Unknown keys are passed over. When a key repeats, the last one
// counts, even if its value is unreadable and so clears the earlier one.
void read_usage(SubInfo& sub, std::string_view header) {
  std::optional<std::uint64_t> total, expire, download, upload;
  while (true) {
    auto semicolon = header.find(';');
    auto piece = trim(header.substr(0, semicolon));
    auto eq = piece.find('=');
    auto key = piece.substr(0, eq);
    auto value =
        eq == std::string_view::npos ? std::nullopt : usage_number(trim(piece.substr(eq + 1)));
    if (key == "total")
      total = value;
    else if (key == "expire")
      expire = value;
    else if (key == "download")
      download = value;
    else if (key == "upload")
      upload = value;
    if (semicolon == std::string_view::npos) break;
    header.remove_prefix(semicolon + 1);
  }
  // A zero total or expiry is treated as not given.
  sub.total = total.value_or(0) != 0 ? total : std::nullopt;
  if (expire.value_or(0) != 0) sub.expire = static_cast<std::int64_t>(*expire);
  // Unsigned addition wraps around, as the counters it adds do.
  sub.used = download.value_or(0) + upload.value_or(0);
}

// Header values reach this point as printable ASCII, so a title in another script has to come in
// the base64 form. If that form cannot be decoded there is no title, rather than the raw text.
std::optional<std::string> read_title(std::string title) {
  if (!title.starts_with(kBase64TitlePrefix)) return title;
  auto encoded = trim(std::string_view(title).substr(kBase64TitlePrefix.size()));
  auto decoded = base64_decode_padded(encoded, Base64Alphabet::standard);
  if (!decoded || decoded->empty() || !is_valid_utf8(*decoded)) return std::nullopt;
  return std::move(*decoded);
}

void read_headers(SubInfo& sub, const HttpHeaders& headers) {
  if (auto usage = header_text(headers, "subscription-userinfo")) read_usage(sub, *usage);
  if (auto title = header_text(headers, "profile-title")) sub.title = read_title(std::move(*title));
  sub.support_url = header_text(headers, "support-url");
  sub.web_page_url = header_text(headers, "profile-web-page-url");
}

// An expired subscription is shown even without servers, so the user sees why.
bool is_expired(const SubInfo& sub) {
  // A saturated expiry turns into -1 when cast to the signed type; the check for a positive value
  // keeps it from counting as expired.
  return sub.expire && *sub.expire > 0 && *sub.expire < unix_secs_now();
}

// A failure after a final answer leaves its status to decide first. The client keeps no status
// for an interim 1xx or for a redirect whose target then failed; after too many redirects the
// last one is the answer.
std::string send_error(const HttpError& error) {
  // A 404 whose body then broke off still gives "sub_not_found". A timeout after a 200 gives the
  // client's text, since the server was reached.
  const bool answered = error.status != 0;
  if (answered && !is_success(error.status)) return status_error(error.status);
  const bool unreachable =
      error.kind == HttpErrorKind::timeout || error.kind == HttpErrorKind::connection;
  if (!answered && unreachable) return "sub_unreachable";
  return error.text;
}

std::expected<SubInfo, std::string> parse_pasted_list(std::string_view key) {
  auto sub = parse_subscription_body(key);
  if (!sub) return sub;
  sub->updated_at = unix_secs_now();
  if (sub->servers.empty()) return std::unexpected(empty_subscription_error(*sub));
  return sub;
}

asio::awaitable<std::expected<SubInfo, std::string>> fetch(const std::optional<std::string>& proxy,
                                                           const std::string& key,
                                                           const DeviceInfo& device) {
  auto url = parse_url(key);
  if (!url || (url->scheme != "https" && url->scheme != "http")) {
    co_return std::unexpected("bad_key");
  }

  // The parsed form: line breaks inside the key are dropped, as the parsing does.
  auto request = subscription_request(proxy, url->href(), device);
  auto response = co_await http_fetch(std::move(request));
  if (!response) co_return std::unexpected(send_error(response.error()));
  if (!is_success(response->status)) co_return std::unexpected(status_error(response->status));

  // The parser requires valid UTF-8, which a response body need not be.
  auto sub = parse_subscription_body(utf8_lossy(response->body));
  if (!sub) co_return sub;
  // Stores the key as entered after normalising, not the parsed form used for the request.
  sub->url = key;
  sub->updated_at = unix_secs_now();
  // Has to come before the expiry test below, which reads what the usage header supplied.
  read_headers(*sub, response->headers);
  if (sub->servers.empty() && !is_expired(*sub)) {
    co_return std::unexpected(empty_subscription_error(*sub));
  }
  co_return sub;
}

}  // namespace

// Removes one prefix at most and percent-decodes what follows it; if that fails, the rest is used
// undecoded. A key without a prefix is not decoded at all.
std::string normalize_key(std::string_view text) {
  auto key = trim(text);
  for (std::string_view prefix : kKeyPrefixes) {
    if (!key.starts_with(prefix)) continue;
    auto rest = key.substr(prefix.size());
    return percent_decode_utf8(rest).value_or(std::string(rest));
  }
  return std::string(key);
}

bool is_share_link(std::string_view text) {
  // Lowering only the first 16 bytes avoids copying a long list; a prefix longer than that could
  // not match.
  auto lowered = ascii_lower(trim(text).substr(0, 16));
  return std::ranges::any_of(SHARE_LINK_PREFIXES,
                             [&](std::string_view prefix) { return lowered.starts_with(prefix); });
}

// One character outside tab and printable ASCII discards the whole value, and a blank value counts
// as absent.
std::optional<std::string> header_text(const HttpHeaders& headers, std::string_view name) {
  auto value = find_header(headers, name);
  if (!value) return std::nullopt;
  bool printable =
      std::ranges::all_of(*value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
  if (!printable) return std::nullopt;
  auto trimmed = trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string empty_subscription_error(const SubInfo& sub) {
  return sub.notice ? "sub_notice:" + *sub.notice : "no_servers";
}

// Takes its arguments by value, so they live in the coroutine's frame; fetch holds references to
// them across its own suspension.
asio::awaitable<std::expected<SubInfo, std::string>> download_subscription(
    std::optional<std::string> proxy, std::string key, DeviceInfo device) {
  std::string normalized = normalize_key(key);
  if (is_pasted_list(normalized)) co_return parse_pasted_list(normalized);
  co_return co_await fetch(proxy, normalized, device);
}

}  // namespace korvenal
