// The operator's service API: one HTTP request per call to the service's base address, the
// session sent as the "sid" cookie and picked up again from the answer's "set-cookie" headers.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"

namespace korvenal {

inline constexpr std::chrono::seconds kApiTimeout{20};
inline constexpr std::chrono::seconds kApiConnectTimeout{10};
inline constexpr std::string_view kApiUserAgentPrefix = "Korvenal-Desktop/";
// Far beyond any answer of the service; a longer body fails the request.
inline constexpr std::size_t kApiMaxBodyBytes = 4 * 1024 * 1024;

struct ApiRequest {
  std::string_view method;  // "GET" or "POST", compared exactly
  std::string_view path;    // appended to the base address as it stands
  std::optional<nlohmann::json> body{};
  std::optional<std::string> session{};
  std::optional<std::string> proxy{};  // the URL of an HTTP proxy that the request must use
  std::string_view version{};
};

struct ApiResponse {
  std::uint16_t status = 0;
  nlohmann::json data;  // the parsed body, or the body's text when it is no JSON
  std::optional<std::string> new_session{};
};

// Sends the request to base_url followed by the path. Fails with "bad_path", "bad_method",
// "network" (time-out, no connection) or the HTTP client's own text (a body beyond
// kApiMaxBodyBytes among them); every status is an answer. Only an answer from base_url's own
// origin can bring a session: a redirect elsewhere must not plant one.
asio::awaitable<std::expected<ApiResponse, std::string>> api_request(std::string base_url,
                                                                     ApiRequest request);

// Letters, digits and "/-_?=&.%" only, starting with "/", with no ".." or "://" either as
// written or once percent-decoded.
bool is_valid_api_path(std::string_view path);

// The HTTP request for a checked path, or "bad_method". A session holding CR, LF or NUL is
// not sent, so it cannot add header lines.
std::expected<HttpRequest, std::string> api_http_request(std::string_view base_url,
                                                         const ApiRequest& request);

// The value of the first "set-cookie" that is visible ASCII (TAB allowed), at least 4 bytes
// and begins "sid=", up to its first ";"; none when there is none or that value is empty.
std::optional<std::string> session_from_cookies(const std::vector<std::string_view>& cookies);

// The body as JSON, or its text (invalid UTF-8 replaced) as a JSON string when it is no JSON.
nlohmann::json answer_data(std::string_view body);

// The command's answer: {"status", "data"} in that order.
nlohmann::ordered_json api_answer(const ApiResponse& response);

// Same scheme, host and port (a default port written or not).
bool same_origin(std::string_view url, std::string_view other);

// A 401 outside "/auth/" ends the session.
bool ends_session(std::uint16_t status, std::string_view path);

}  // namespace korvenal
