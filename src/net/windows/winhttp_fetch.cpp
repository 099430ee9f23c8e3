// http_fetch on WinHTTP. Each hop of a redirect chain is a request of its own, on a session of
// its own, so nothing carries over; redirects are followed here because WinHTTP would follow
// every 3xx and does not report the final URL everywhere.
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>

#include "net/http.h"
#include "net/http_rules.h"
#include "net/windows/user_proxy.h"
#include "net/windows/winhttp_request.h"
#include "os/error.h"
#include "os/windows/wide.h"
#include "util/url.h"

namespace korvenal {
namespace {

using Clock = std::chrono::steady_clock;
using Answer = std::expected<HttpResponse, HttpError>;
using winhttp::Event;
using winhttp::ProxyChoice;
using winhttp::Request;

// WinHTTP's own message for its codes, in the form of the program's other system errors.
std::string error_text(DWORD code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0) {
    return os::format_os_error_without_message(static_cast<int>(code), "FormatMessageW",
                                               static_cast<int>(GetLastError()));
  }
  std::string text = os::utf8_from_wide({message, length});
  LocalFree(message);
  return os::format_os_error(static_cast<int>(code), text);
}

std::string certificate_problem(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return "untrusted root";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return "name mismatch";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return "expired or not yet valid";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return "revoked";
  return "not accepted";
}

// The parts of a URL that decide where a request goes and where credentials may follow.
struct Place {
  std::string host;  // as in the URL: a bracketed IPv6 address keeps its brackets
  std::uint16_t port = 0;
  bool secure = false;
};

std::uint16_t default_port(const Url& url) {
  return url.scheme == "https" ? 443 : 80;
}

Place place_of(const Url& url) {
  return {url.host.value_or(""), url.port.value_or(default_port(url)), url.scheme == "https"};
}

std::string origin_of(const Url& url) {
  const Place place = place_of(url);
  return url.scheme + "://" + place.host + ":" + std::to_string(place.port);
}

// WinHTTP's own time-out, or the socket's, which Wine's WinHTTP hands on from a stalled read.
bool is_time_out(DWORD code) {
  return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT;
}

// The classification follows the Linux client: what never reached a server is a connection
// failure, a peer that answered badly is another.
HttpError failure(DWORD code, const Place& reached, std::chrono::milliseconds connect_timeout,
                  DWORD secure_flags) {
  if (is_time_out(code)) {
    return {HttpErrorKind::timeout,
            connect_timeout.count() > 0
                ? "Connection timed out after " + std::to_string(connect_timeout.count()) +
                      " milliseconds"
                : error_text(code),
            0};
  }
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return {HttpErrorKind::connection, "Could not resolve host: " + reached.host, 0};
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return {HttpErrorKind::connection,
              "Failed to connect to " + reached.host + " port " + std::to_string(reached.port) +
                  ": Couldn't connect to server",
              0};
    case ERROR_WINHTTP_SECURE_FAILURE:
      return {HttpErrorKind::other, "SSL certificate problem: " + certificate_problem(secure_flags),
              0};
    default:
      return {HttpErrorKind::other, error_text(code), 0};
  }
}

// Plain HTTP proxies only: WinHTTP speaks no other kind.
std::expected<ProxyChoice, HttpError> explicit_proxy(const std::string& text) {
  const auto url = parse_url(text);
  if (!url || url->scheme != "http" || !url->host || url->host->empty()) {
    return std::unexpected(http_rules::refused("unsupported proxy: " + text));
  }
  if (auto reserved = http_rules::reserved_name_error(*url->host)) {
    return std::unexpected(*reserved);
  }
  return ProxyChoice{WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                     os::wide_from_utf8(*url->host + ":" + std::to_string(place_of(*url).port)),
                     L""};
}

// The user's proxy settings as the Internet Options keep them; a proxy script or automatic
// detection is not run here, and the request then goes straight to the server. They are read
// through WinINet, which sets them: Wine's WinHTTP does not see what its WinINet wrote.
ProxyChoice system_proxy() {
  const auto user = winhttp::user_proxy();
  if (!user) return {};
  return {WINHTTP_ACCESS_TYPE_NAMED_PROXY, user->server, user->bypass};
}

std::expected<ProxyChoice, HttpError> proxy_choice(const HttpProxy& proxy) {
  switch (proxy.mode) {
    case HttpProxy::Mode::none:
      return ProxyChoice{};
    case HttpProxy::Mode::url:
      return explicit_proxy(proxy.url);
    case HttpProxy::Mode::system:
      break;
  }
  return system_proxy();
}

// The body is shared by the callbacks of every request on one execution context, so that no
// two of them run at once.
std::mutex& body_piece_lock() {
  static std::mutex lock;
  return lock;
}

// One request of the chain: where it goes and what it sends.
struct Hop {
  const HttpRequest& request;
  const Url& url;
  const std::string& method;
  const HttpHeaders& headers;
  const std::optional<std::string>& body;
  const ProxyChoice& proxy;
  Place reached;  // the proxy when one is named, for the texts of connection failures
  std::optional<Clock::time_point> deadline;
};

winhttp::Target target_of(const Hop& hop) {
  std::string host = hop.url.host.value_or("");
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  std::string path = hop.url.path + (hop.url.query ? "?" + *hop.url.query : "");
  return {os::wide_from_utf8(host), place_of(hop.url).port, hop.url.scheme == "https",
          os::wide_from_utf8(hop.method), os::wide_from_utf8(path)};
}

std::wstring header_block(const HttpHeaders& headers) {
  std::string block;
  for (const auto& [name, value] : headers) block += name + ": " + value + "\r\n";
  return os::wide_from_utf8(block);
}

// The whole head as WinHTTP keeps it: the status line, then the fields in their order.
HttpResponse read_head(HINTERNET handle, const Url& url) {
  DWORD size = 0;
  WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                      &size, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    size = 0;
  }
  raw.resize(size / sizeof(wchar_t));
  const std::string head = os::utf8_from_wide(raw);
  HttpResponse response;
  response.final_url = url.href();
  std::string_view rest = head;
  for (bool first = true; !rest.empty(); first = false) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    if (first) {
      http_rules::take_status_line(line, response);
    } else if (line.empty()) {
      break;
    } else {
      http_rules::take_header_field(line, response.headers);
    }
  }
  return response;
}

// What the head says the body holds: its Content-Length, unless it has none (HEAD, 204, 304)
// or is chunked, whose end only WinHTTP sees.
std::optional<std::size_t> declared_length(const HttpResponse& response, std::string_view method) {
  if (method == "HEAD" || response.status == 204 || response.status == 304 ||
      response.header("transfer-encoding")) {
    return std::nullopt;
  }
  const auto text = response.header("content-length");
  if (!text) return std::nullopt;
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return length;
}

class HopRun {
 public:
  HopRun(const Hop& hop, Request request) : hop_(hop), request_(std::move(request)) {}

  // The answer, or none when the caller stopped waiting.
  asio::awaitable<std::optional<Answer>> run() {
    const auto sent = co_await send();
    if (!sent) co_return std::nullopt;
    if (!*sent) co_return std::unexpected(sent->error());
    if (!WinHttpReceiveResponse(request_.handle(), nullptr)) co_return fail(GetLastError());
    const auto headers = co_await request_.next_event();
    if (!headers) co_return std::nullopt;
    if (headers->status != WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE) {
      co_return fail_on(*headers);
    }
    response_ = read_head(request_.handle(), hop_.url);
    answered_ = true;
    // A followed redirect's body is of no use to anyone.
    if (hop_.request.headers_only || http_rules::is_followed_redirect(response_)) {
      co_return std::move(response_);
    }
    co_return co_await read_body();
  }

 private:
  asio::awaitable<std::optional<std::expected<void, HttpError>>> send() {
    auto& body = request_.body();
    body = hop_.body.value_or("");
    const std::wstring headers = header_block(hop_.headers);
    const auto length = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(request_.handle(),
                            headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(headers.size()),
                            body.empty() ? WINHTTP_NO_REQUEST_DATA : body.data(), length, length,
                            request_.context())) {
      co_return std::unexpected(
          failure(GetLastError(), hop_.reached, hop_.request.connect_timeout, 0));
    }
    const auto sent = co_await request_.next_event();
    if (!sent) co_return std::nullopt;
    if (sent->status == WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE) {
      sent_ = true;
      co_return std::expected<void, HttpError>();
    }
    co_return std::unexpected(fail_on(*sent).error());
  }

  asio::awaitable<std::optional<Answer>> read_body() {
    auto& buffer = request_.buffer();
    for (;;) {
      if (!WinHttpReadData(request_.handle(), buffer.data(), static_cast<DWORD>(buffer.size()),
                           nullptr)) {
        co_return fail(GetLastError());
      }
      const auto read = co_await request_.next_event();
      if (!read) co_return std::nullopt;
      if (read->status != WINHTTP_CALLBACK_STATUS_READ_COMPLETE) co_return fail_on(*read);
      if (read->bytes == 0) co_return whole_body();
      if (auto refused = take_piece({buffer.data(), read->bytes})) co_return *refused;
    }
  }

  // Wine's WinHTTP ends a body that the close cuts short of its length as if it were whole.
  Answer whole_body() {
    const auto length = declared_length(response_, hop_.method);
    if (length && response_.body.size() < *length) {
      return std::unexpected(HttpError{HttpErrorKind::other,
                                       "transfer closed with " +
                                           std::to_string(*length - response_.body.size()) +
                                           " bytes remaining to read",
                                       response_.status});
    }
    return std::move(response_);
  }

  std::optional<Answer> take_piece(std::string_view piece) {
    const auto& limit = hop_.request.max_body_bytes;
    if (limit && response_.body.size() + piece.size() > *limit) {
      return std::unexpected(http_rules::body_too_large(*limit, response_.status));
    }
    if (hop_.request.on_body_piece) {
      std::lock_guard lock(body_piece_lock());
      hop_.request.on_body_piece(piece, response_.headers);
    }
    response_.body.append(piece);
    return std::nullopt;
  }

  // A close without an error of its own can only be the total time-out's.
  Answer fail_on(const Event& event) {
    if (event.status == 0) return total_ran_out();
    return fail(event.error);
  }

  // So is any failure once the timer closed the request, a call on the closed handle
  // included, and a send or read that ran into its limit, which is what is left of the
  // total: once the request is sent, the connect time-out is out of play.
  Answer fail(DWORD code) {
    if (!request_.expired() && is_time_out(code) && sent_ && stall_ran_out()) {
      return std::unexpected(
          http_rules::stalled(hop_.request.stall_timeout, answered_ ? response_.status : 0));
    }
    if (request_.expired() ||
        (is_time_out(code) && hop_.deadline && (sent_ || Clock::now() >= *hop_.deadline))) {
      return total_ran_out();
    }
    auto error =
        failure(code, hop_.reached, hop_.request.connect_timeout, request_.secure_failure());
    error.status = answered_ ? response_.status : 0;
    return std::unexpected(error);
  }

  // A receive that timed out before the total's end waited out the stall time-out, the
  // shorter of the two limits it was given.
  bool stall_ran_out() const {
    return hop_.request.stall_timeout.count() > 0 &&
           (!hop_.deadline || Clock::now() < *hop_.deadline);
  }

  Answer total_ran_out() const {
    auto error = http_rules::timed_out(hop_.request.timeout);
    error.status = answered_ ? response_.status : 0;
    return std::unexpected(error);
  }

  const Hop& hop_;
  Request request_;
  HttpResponse response_;
  bool sent_ = false;
  bool answered_ = false;
};

// -1 is WinHTTP's "no limit".
int limit_of(std::chrono::milliseconds time) {
  return time.count() > 0 ? static_cast<int>(time.count()) : -1;
}

// How long one receive may wait for data: what is left of the total, or the stall time-out when
// that is shorter; -1 when neither limits it.
int receive_limit(std::optional<std::chrono::milliseconds> left, std::chrono::milliseconds stall) {
  if (stall.count() > 0 && (!left || stall < *left)) return limit_of(stall);
  return limit_of(left.value_or(std::chrono::milliseconds(0)));
}

asio::awaitable<std::optional<Answer>> run_hop(const Hop& hop) {
  if (hop.url.scheme != "http" && hop.url.scheme != "https") {
    co_return std::unexpected(
        http_rules::refused("Protocol \"" + hop.url.scheme + "\" not supported"));
  }
  if (auto reserved = http_rules::reserved_name_error(hop.url.host.value_or(""))) {
    co_return std::unexpected(*reserved);
  }
  std::optional<std::chrono::milliseconds> left;
  if (hop.deadline) {
    left = std::chrono::ceil<std::chrono::milliseconds>(*hop.deadline - Clock::now());
    if (left->count() <= 0) co_return std::unexpected(http_rules::timed_out(hop.request.timeout));
  }
  DWORD error = 0;
  auto request =
      Request::open(os::wide_from_utf8(hop.request.user_agent), hop.proxy, target_of(hop), error);
  if (!request) co_return std::unexpected(failure(error, hop.reached, {}, 0));
  // Sends and reads never outlast the total either, the wait for the head included, which
  // has a time-out of its own: Wine's WinHttpCloseHandle does not end the read in progress,
  // so the timer's close alone would leave a silent exchange open there. Each receive, that
  // wait and every read, also ends at the stall time-out.
  const int connect = limit_of(hop.request.connect_timeout);
  const int transfer = limit_of(left.value_or(std::chrono::milliseconds(0)));
  const int receive = receive_limit(left, hop.request.stall_timeout);
  WinHttpSetTimeouts(request->handle(), connect, connect, transfer, receive);
  DWORD head_wait = static_cast<DWORD>(receive);
  WinHttpSetOption(request->handle(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_wait,
                   sizeof head_wait);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  if (left) {
    timer.expires_after(*left);
    timer.async_wait([expiry = request->expiry_handle()](const asio::error_code& code) {
      if (!code) Request::expire(expiry);
    });
  }
  HopRun run(hop, std::move(*request));
  co_return co_await run.run();
}

// The Location of a redirect answer, resolved against the URL that gave it.
std::optional<Url> redirect_target(const HttpResponse& response, const Url& from) {
  if (!http_rules::is_followed_redirect(response)) return std::nullopt;
  return parse_url(*response.header("location"), &from);
}

// WinHTTP writes no Accept field of its own (its default accept types are none), so the client's
// default, any media type, goes out as the first of the request's own fields, where the Linux
// client sends it too; a caller that names an Accept has just its own, in its place.
HttpHeaders with_default_accept(HttpHeaders headers) {
  if (!find_header(headers, "accept")) headers.insert(headers.begin(), {"Accept", "*/*"});
  return headers;
}

Place reached_place(const HttpProxy& proxy, const Url& url) {
  if (proxy.mode == HttpProxy::Mode::url) {
    if (const auto proxy_url = parse_url(proxy.url)) return place_of(*proxy_url);
  }
  return place_of(url);
}

}  // namespace

asio::awaitable<std::expected<HttpResponse, HttpError>> http_fetch(HttpRequest request) {
  if (http_rules::has_unsafe_field(request)) {
    co_return std::unexpected(http_rules::refused("request field holds a line break or NUL"));
  }
  const auto proxy = proxy_choice(request.proxy);
  if (!proxy) co_return std::unexpected(proxy.error());
  auto url = parse_url(request.url);
  if (!url) co_return std::unexpected(http_rules::refused("URL using bad/illegal format"));
  std::string method = request.method;
  HttpHeaders headers = with_default_accept(request.headers);
  std::optional<std::string> body = request.body;
  const auto deadline =
      request.timeout.count() > 0 ? std::optional(Clock::now() + request.timeout) : std::nullopt;
  for (int redirects = 0;; ++redirects) {
    const Hop hop{request, *url, method, headers, body, *proxy, reached_place(request.proxy, *url),
                  deadline};
    auto answer = co_await run_hop(hop);
    if (!answer) {
      co_return std::unexpected(http_rules::refused(std::string(http_rules::kCancelled)));
    }
    if (!*answer) co_return std::move(*answer);
    auto target = redirect_target(**answer, *url);
    if (!target) {
      if (!http_rules::is_followed_redirect(**answer)) co_return std::move(*answer);
      co_return std::unexpected(http_rules::refused("URL using bad/illegal format"));
    }
    if (redirects == kMaxRedirects) {
      co_return std::unexpected(http_rules::too_many_redirects((*answer)->status));
    }
    if (http_rules::redirect_turns_into_get((*answer)->status, method)) {
      method = "GET";
      body.reset();
    }
    if (origin_of(*target) != origin_of(*url)) std::erase_if(headers, http_rules::is_credential);
    url = std::move(target);
  }
}

}  // namespace korvenal
