// The HTTP client: each request an awaitable on the caller's Asio execution context, which
// waits on the network without holding a thread, on its own connections, so nothing (cookies,
// connections, DNS answers) carries over from one request to another. Certificates are always
// verified against the system's roots; only http:// and https:// are followed, redirects
// included.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvenal {

struct HttpHeader {
  std::string name{};
  std::string value{};

  bool operator==(const HttpHeader&) const = default;
};

// In the order sent or received; repeated names are kept as separate entries.
using HttpHeaders = std::vector<HttpHeader>;

// The first value of the named header (names compared case-insensitively, in ASCII).
std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name);

// Every value of the named header, in order (several "set-cookie", for instance).
std::vector<std::string_view> header_values(const HttpHeaders& headers, std::string_view name);

// Where a request goes: through the system's proxy settings (here the variables http_proxy,
// https_proxy / HTTPS_PROXY, all_proxy and no_proxy; an upper-case HTTP_PROXY is ignored, as
// CGI programs may have it set by a client), straight to the server whatever the settings
// say, or through one proxy URL ("http://127.0.0.1:8080"), which plain HTTP reaches with
// absolute-URI requests and HTTPS as a CONNECT tunnel.
struct HttpProxy {
  enum class Mode { system, none, url };

  Mode mode = Mode::system;
  std::string url{};

  static HttpProxy system() { return {}; }
  static HttpProxy none() { return {Mode::none, {}}; }
  static HttpProxy via(std::string url) { return {Mode::url, std::move(url)}; }
};

struct HttpRequest {
  std::string method = "GET";
  std::string url{};  // http:// or https:// only
  HttpHeaders headers{};
  std::optional<std::string> body{};  // sent as is; set "content-type" among the headers
  std::string user_agent{};           // empty: no User-Agent header
  // Zero means no limit. The total time-out covers the whole exchange, body included.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connect_timeout{0};
  // Zero means no limit. A transfer that receives no byte of its answer for this long, counted
  // from the request's start, fails as `timeout` however long it has run so far: the guard for
  // transfers too long for a total time-out.
  std::chrono::milliseconds stall_timeout{0};
  HttpProxy proxy{};
  // For untrusted peers: a longer body fails the request (kind `other`).
  std::optional<std::size_t> max_body_bytes{};
  // The answer is complete once the final answer's status line and whole header block have
  // arrived; its body is not read.
  bool headers_only = false;
  // Each piece of the final answer's body as it arrives, with that answer's headers; the body is
  // collected all the same. Runs on one of the threads of the caller's execution context, never
  // at the same time as another request's callback of that context; it must not block or throw.
  std::function<void(std::string_view piece, const HttpHeaders& headers)> on_body_piece{};
};

// Only 301, 302, 303, 307 and 308 with a Location are followed.
inline constexpr int kMaxRedirects = 10;

// The last answer after following up to `kMaxRedirects` redirects. Only a complete header block
// makes an answer: one cut off by a close or a silence is a failure.
struct HttpResponse {
  int status = 0;
  std::string reason{};  // as the server sent it; HTTP/2 has none
  HttpHeaders headers{};
  std::string body{};
  std::string final_url{};

  std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers, name);
  }
};

enum class HttpErrorKind {
  timeout,     // the total, the connect or the stall time-out ran out
  connection,  // refused, unresolvable, proxy unreachable or refusing the tunnel
  other,       // anything else: TLS, a broken answer, too many redirects, a body too large
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::other;
  std::string text{};  // the HTTP library's own description
  // The status of the final answer when the failure came after its complete header block (too
  // many redirects, a body too large, a broken body); 0 when no such answer arrived, only an
  // interim 1xx, or the target of a followed redirect failed.
  int status = 0;
};

// A caller that stops waiting (a cancellation through its slot, a lost `||` race, the end of its
// context) ends the transfer at once and closes its connection.
// Inside a coroutine pass a named request (std::move it): g++ 12 destroys a braced temporary
// argument of a coroutine call twice.
asio::awaitable<std::expected<HttpResponse, HttpError>> http_fetch(HttpRequest request);

}  // namespace korvenal
