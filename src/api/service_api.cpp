/*
 * Turns one API call into a checked HTTP request and maps the outcome to an answer or an error
 * text. api_request drives it: is_valid_api_path screens the path, api_http_request builds the
 * request, http_fetch sends it, then answer_data and session_from read the body and cookies. The
 * path check must come first, because api_http_request joins address and path unchecked. No state
 * is kept between calls: a new session goes back in ApiResponse, for the caller to pass in again.
 */
#include "api/service_api.h"

#include "net/http_rules.h"
#include "util/json.h"
#include "util/text.h"
#include "util/url.h"

namespace korvenal {
namespace {

constexpr std::string_view kPathCharacters = "/-_?=&.%";

bool is_path_character(char c) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const bool digit = c >= '0' && c <= '9';
  return letter || digit || kPathCharacters.find(c) != std::string_view::npos;
}

bool climbs_or_leaves(std::string_view path) {
  return path.find("..") != std::string_view::npos || path.find("://") != std::string_view::npos;
}

bool can_be_header_value(std::string_view text) {
  // The length 3 is spelled out because the view would otherwise end at the NUL and leave it out
  // of the set.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool is_visible_ascii_or_tab(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte > 0x7e) return false;
  }
  return true;
}

// A proxy URL the client can use, or none so the system's settings apply.
HttpProxy proxy_for(const std::optional<std::string>& proxy) {
  if (!proxy) return HttpProxy::system();
  const auto url = parse_url(*proxy);
  if (!url || !url->host || url->host->empty()) return HttpProxy::system();
  return HttpProxy::via(*proxy);
}

// A failure after the answer's head arrived: reading the body broke. A 3xx is a redirect
// chain that ended in the failure.
bool failed_in_body(const HttpError& error) {
  return error.status != 0 && (error.status < 300 || error.status >= 400);
}

bool body_too_large(const HttpError& error) {
  // Told apart by its text, built from the same limit that api_http_request sets; without a match
  // api_request would return the status with empty data instead of failing.
  return error.text == http_rules::body_too_large(kApiMaxBodyBytes, 0).text;
}

std::optional<std::string> session_from(const HttpResponse& answer, std::string_view base_url) {
  if (!same_origin(answer.final_url, base_url)) return std::nullopt;
  return session_from_cookies(header_values(answer.headers, "set-cookie"));
}

}  // namespace

bool is_valid_api_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || climbs_or_leaves(path)) return false;
  for (const char c : path) {
    if (!is_path_character(c)) return false;
  }
  // "%" is an allowed character, so "/%2e%2e/x" gets this far; decoded it is "/../x" and is
  // refused.
  return !climbs_or_leaves(percent_decode(path));
}

std::expected<HttpRequest, std::string> api_http_request(std::string_view base_url,
                                                         const ApiRequest& request) {
  HttpRequest http{.url = std::string(base_url) + std::string(request.path),
                   .user_agent = std::string(kApiUserAgentPrefix) + std::string(request.version),
                   .timeout = kApiTimeout,
                   .connect_timeout = kApiConnectTimeout,
                   .proxy = proxy_for(request.proxy),
                   .max_body_bytes = kApiMaxBodyBytes};
  if (request.method != "POST" && request.method != "GET") {
    return std::unexpected(std::string("bad_method"));
  }
  http.method = std::string(request.method);
  if (request.session && can_be_header_value(*request.session)) {
    http.headers.push_back({"cookie", "sid=" + *request.session});
  }
  if (request.method == "POST") {
    // A POST without a body sends "{}"; a body given with GET is ignored.
    const auto& body = request.body ? *request.body : nlohmann::json::object();
    http.headers.push_back({"content-type", "application/json"});
    http.body = body.dump();
  }
  return http;
}

std::optional<std::string> session_from_cookies(const std::vector<std::string_view>& cookies) {
  for (const auto cookie : cookies) {
    if (cookie.size() < 4 || !is_visible_ascii_or_tab(cookie) || !cookie.starts_with("sid=")) {
      continue;
    }
    // In "sid=abc; Path=/" the ";" is at 7, so 7 - 4 = 3 characters are taken; with no ";" the
    // count stays huge and substr stops at the end.
    const auto value = cookie.substr(4, cookie.find(';') - 4);
    // An empty value ends the search, even if a later cookie carries one.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

nlohmann::json answer_data(std::string_view body) {
  const std::string text = utf8_lossy(body);
  auto parsed = parse_json_value(text);
  if (parsed) return std::move(*parsed);
  return text;
}

nlohmann::ordered_json api_answer(const ApiResponse& response) {
  nlohmann::ordered_json answer;
  answer["status"] = response.status;
  answer["data"] = nlohmann::ordered_json(response.data);
  return answer;
}

bool same_origin(std::string_view url, std::string_view other) {
  const auto a = parse_url(url);
  const auto b = parse_url(other);
  // Testing one host is enough, since the comparison then requires the other; URLs without a host
  // never match.
  return a && b && a->host && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

bool ends_session(std::uint16_t status, std::string_view path) {
  // The closing slash counts: a 401 from "/auth/login" keeps the session, one from "/auth" ends
  // it.
  return status == 401 && !path.starts_with("/auth/");
}

// ApiRequest only views its method, path and version, and the coroutine does not run until awaited
// or spawned, so their text must live on until then.
asio::awaitable<std::expected<ApiResponse, std::string>> api_request(std::string base_url,
                                                                     ApiRequest request) {
  if (!is_valid_api_path(request.path)) co_return std::unexpected(std::string("bad_path"));
  auto http = api_http_request(base_url, request);
  if (!http) co_return std::unexpected(http.error());
  auto answer = co_await http_fetch(std::move(*http));
  if (!answer) {
    const auto& error = answer.error();
    // Tested before the error's kind, so a 401 whose body broke off, even by time-out, still
    // reaches the caller as 401, with empty data and no session.
    if (failed_in_body(error) && !body_too_large(error)) {
      co_return ApiResponse{static_cast<std::uint16_t>(error.status), "", std::nullopt};
    }
    if (error.kind != HttpErrorKind::other) co_return std::unexpected(std::string("network"));
    co_return std::unexpected(error.text);
  }
  co_return ApiResponse{static_cast<std::uint16_t>(answer->status), answer_data(answer->body),
                        session_from(*answer, base_url)};
}

}  // namespace korvenal
