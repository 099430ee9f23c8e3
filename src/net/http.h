// The HTTP client: one blocking request per call, each on its own connection state, so
// nothing (cookies, connections, DNS answers) carries over from one request to another.
// Callers run it on a worker thread of the async runtime. Certificates are always verified
// against the system's roots; only http:// and https:// are followed, redirects included.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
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
  HttpProxy proxy{};
  // For untrusted peers: a longer body fails the request (kind `other`).
  std::optional<std::size_t> max_body_bytes{};
};

inline constexpr int kMaxRedirects = 10;

// The last answer after following up to `kMaxRedirects` redirects.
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
  timeout,     // the total or the connect time-out ran out
  connection,  // refused, unresolvable, proxy unreachable or refusing the tunnel
  other,       // anything else: TLS, a broken answer, too many redirects, a body too large
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::other;
  std::string text{};  // the HTTP library's own description
  // The status of the final answer when the failure came after one (too many redirects,
  // a body too large, a broken body); 0 when no answer arrived, only an interim 1xx, or the
  // target of a followed redirect failed.
  int status = 0;
};

std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request);

}  // namespace korvenal
