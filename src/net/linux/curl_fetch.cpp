// http_fetch on libcurl.
#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <memory>

#include "net/http.h"
#include "net/http_rules.h"
#include "net/linux/curl_driver.h"
#include "util/text.h"

namespace korvenal {
namespace {

using Clock = std::chrono::steady_clock;
using http_rules::is_followed_redirect;
using http_rules::trim_ows;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// What the callbacks collect while one hop of the exchange runs.
struct Transfer {
  CURL* easy = nullptr;
  const HttpRequest* request = nullptr;
  curl::ArrivalClock* arrivals = nullptr;
  HttpResponse response;
  bool head_done = false;
  bool stopped_at_head = false;
  bool body_too_large = false;
  bool stalled = false;
  std::optional<HttpError> reserved_name;

  bool answered() const { return head_done && response.status >= 200; }
};

// Every answer of a redirect chain (and a 1xx before the last one) starts with a status line,
// which starts the header list afresh; lines after a finished head are trailers and are dropped.
void take_header_line(Transfer& transfer, std::string_view line) {
  auto& response = transfer.response;
  if (line.starts_with("HTTP/")) {
    response.headers.clear();
    response.body.clear();
    transfer.head_done = false;
    http_rules::take_status_line(line, response);
    return;
  }
  if (transfer.head_done) return;
  if (trim_ows(line).empty()) {
    transfer.head_done = true;
    return;
  }
  // Without its line break, so that a folded line's value ends where it should.
  while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
  http_rules::take_header_field(line, response.headers);
}

// A caller that wants only the head stops the transfer as soon as a final one is complete.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.arrivals->mark();
  take_header_line(transfer, std::string_view(data, size * count));
  if (transfer.request->headers_only && transfer.answered()) {
    transfer.stopped_at_head = true;
    return 0;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.arrivals->mark();
  const std::size_t length = size * count;
  auto& body = transfer.response.body;
  const auto& limit = transfer.request->max_body_bytes;
  if (limit && body.size() + length > *limit) {
    transfer.body_too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (transfer.request->on_body_piece && !is_followed_redirect(transfer.response)) {
    transfer.request->on_body_piece({data, length}, transfer.response.headers);
  }
  body.append(data, length);
  return length;
}

// Children started by the program must not inherit the client's connections.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

std::optional<std::string> url_part(const std::string& url, CURLUPart part, unsigned flags = 0) {
  UrlHandle handle(curl_url());
  char* text = nullptr;
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) ||
      curl_url_get(handle.get(), part, &text, flags)) {
    return std::nullopt;
  }
  std::string result(text);
  curl_free(text);
  return result;
}

std::optional<HttpError> reserved_name_error(const std::string& url) {
  const auto host = url_part(url, CURLUPART_HOST);
  return host ? http_rules::reserved_name_error(*host) : std::nullopt;
}

// Runs before every name lookup; the effective URL then names the destination (through a proxy
// it is the proxy that gets looked up, and the destination is refused all the same).
int on_resolve_start(void*, void*, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  char* url = nullptr;
  curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &url);
  if (url) transfer.reserved_name = reserved_name_error(url);
  return transfer.reserved_name ? 1 : 0;
}

// The library adds "Proxy-Connection: Keep-Alive" to requests through a proxy, a form
// content type to every body and an "Expect: 100-continue" round trip to larger ones;
// a request carries only what its caller asked for.
HeaderList header_list(const HttpHeaders& headers, bool has_body) {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    if (curl_slist* longer = curl_slist_append(list, line.c_str())) list = longer;
  };
  for (const auto& [name, value] : headers) {
    // "name;" is how the library sends a header with an empty value.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  if (has_body && !find_header(headers, "content-type")) add("Content-Type:");
  if (!find_header(headers, "expect")) add("Expect:");
  if (!find_header(headers, "proxy-connection")) add("Proxy-Connection:");
  return HeaderList(list);
}

void set_method(CURL* easy, const std::string& method, const std::optional<std::string>& body) {
  if (body || method == "POST") {
    const std::string& content = body ? *body : std::string();
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(content.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, content.c_str());
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

void set_proxy(CURL* easy, const HttpProxy& proxy) {
  switch (proxy.mode) {
    case HttpProxy::Mode::system:
      break;  // the library reads the proxy environment variables itself
    case HttpProxy::Mode::none:
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      break;
    case HttpProxy::Mode::url:
      curl_easy_setopt(easy, CURLOPT_PROXY, proxy.url.c_str());
      // Otherwise "no_proxy" in the environment could still send some hosts around it.
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
      break;
  }
}

// Redirects are followed here rather than by the library, which would follow every 3xx.
void set_options(CURL* easy, const HttpRequest& request, Transfer& transfer, char* error_buffer) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Nothing carries over from one request to another through the shared multi handle.
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  // Ending a transfer during a name lookup leaves the lookup's thread behind instead of
  // waiting for it on the runtime.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, on_resolve_start);
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, &transfer);
  if (!request.user_agent.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, request.user_agent.c_str());
  }
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
  }
  set_method(easy, request.method, request.body);
  set_proxy(easy, request.proxy);
}

HttpErrorKind classify(CURL* easy, CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
      return HttpErrorKind::connection;
    default:
      break;
  }
  // A proxy that answered the CONNECT with anything but 2xx refused the tunnel.
  long connect_code = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  return connect_code != 0 && connect_code / 100 != 2 ? HttpErrorKind::connection
                                                      : HttpErrorKind::other;
}

// The failure keeps the status only of a final answer whose header block was complete.
HttpError failure(CURL* easy, CURLcode code, const Transfer& transfer, const char* error_buffer) {
  HttpError error{classify(easy, code), error_buffer,
                  transfer.answered() ? transfer.response.status : 0};
  if (transfer.stalled) return http_rules::stalled(transfer.request->stall_timeout, error.status);
  if (transfer.reserved_name) {
    error.kind = transfer.reserved_name->kind;
    error.text = transfer.reserved_name->text;
  } else if (transfer.body_too_large) {
    error.text = http_rules::body_too_large(*transfer.request->max_body_bytes, 0).text;
  } else if (error.text.empty()) {
    error.text = curl_easy_strerror(code);
  }
  return error;
}

// "scheme://host:port", the part of a URL that decides where credentials may go.
std::string origin_of(const std::string& url) {
  return ascii_lower(url_part(url, CURLUPART_SCHEME).value_or("") + "://" +
                     url_part(url, CURLUPART_HOST).value_or("") + ":" +
                     url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or(""));
}

// The Location of a redirect answer, resolved against the URL that gave it.
std::optional<std::string> redirect_target(const HttpResponse& response) {
  if (!is_followed_redirect(response)) return std::nullopt;
  const auto location = response.header("location");
  UrlHandle handle(curl_url());
  char* target = nullptr;
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, response.final_url.c_str(), 0) ||
      curl_url_set(handle.get(), CURLUPART_URL, std::string(*location).c_str(), flags) ||
      curl_url_get(handle.get(), CURLUPART_URL, &target, 0)) {
    return std::string(*location);  // the next hop refuses it with the library's own words
  }
  std::string result(target);
  curl_free(target);
  return result;
}

// One request and the redirects it is sent on to, on a single easy handle.
class Exchange {
 public:
  explicit Exchange(const HttpRequest& request)
      : easy_(curl_easy_init()),
        method_(request.method),
        headers_(request.headers),
        deadline_(request.timeout.count() > 0 ? std::optional(Clock::now() + request.timeout)
                                              : std::nullopt) {
    transfer_.easy = easy_.get();
    transfer_.request = &request;
    transfer_.arrivals = &arrivals_;
    if (!easy_) return;
    set_options(easy_.get(), request, transfer_, error_buffer_.data());
    set_headers();
  }

  bool ready() const { return easy_ != nullptr; }

  // Starts the next hop within what is left of the total time-out.
  std::optional<HttpError> begin_hop() {
    const HttpRequest* request = transfer_.request;
    transfer_ = Transfer{};
    transfer_.easy = easy_.get();
    transfer_.request = request;
    transfer_.arrivals = &arrivals_;
    error_buffer_[0] = '\0';
    if (!deadline_) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
    if (left.count() <= 0) return http_rules::timed_out(transfer_.request->timeout);
    curl_easy_setopt(easy_.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    return std::nullopt;
  }

  // The library's own low-speed check averages over seconds; a watch of ours sees a silence
  // as it starts.
  asio::awaitable<std::optional<CURLcode>> run() {
    const auto stall = transfer_.request->stall_timeout;
    if (stall.count() <= 0) return curl::run_transfer(easy_.get());
    return curl::run_transfer(easy_.get(), arrivals_, stall, transfer_.stalled);
  }

  std::expected<HttpResponse, HttpError> outcome(CURLcode code) {
    const bool stopped_on_purpose = transfer_.stopped_at_head && code == CURLE_WRITE_ERROR;
    if (code != CURLE_OK && !stopped_on_purpose) {
      return std::unexpected(failure(easy_.get(), code, transfer_, error_buffer_.data()));
    }
    if (!transfer_.answered()) return std::unexpected(http_rules::head_cut_off());
    char* url = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
    if (url) transfer_.response.final_url = url;
    return std::move(transfer_.response);
  }

  void follow(const std::string& target, const std::string& from, int status) {
    curl_easy_setopt(easy_.get(), CURLOPT_URL, target.c_str());
    if (http_rules::redirect_turns_into_get(status, method_)) {
      method_ = "GET";
      set_method(easy_.get(), method_, std::nullopt);
    }
    if (origin_of(target) != origin_of(from) &&
        std::ranges::any_of(headers_, http_rules::is_credential)) {
      std::erase_if(headers_, http_rules::is_credential);
      set_headers();
    }
  }

 private:
  void set_headers() {
    header_list_ = header_list(headers_, transfer_.request->body && method_ != "GET");
    curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, header_list_.get());
    // A tunnel's CONNECT takes its headers from a list of its own.
    proxy_header_list_.reset(curl_slist_append(nullptr, "Proxy-Connection:"));
    curl_easy_setopt(easy_.get(), CURLOPT_PROXYHEADER, proxy_header_list_.get());
  }

  Easy easy_;
  std::string method_;
  HttpHeaders headers_;
  HeaderList header_list_;
  HeaderList proxy_header_list_;
  std::optional<Clock::time_point> deadline_;
  curl::ArrivalClock arrivals_;
  Transfer transfer_;
  std::array<char, CURL_ERROR_SIZE> error_buffer_{};
};

std::unexpected<HttpError> refused(std::string text) {
  return std::unexpected(http_rules::refused(std::move(text)));
}

}  // namespace

asio::awaitable<std::expected<HttpResponse, HttpError>> http_fetch(HttpRequest request) {
  if (http_rules::has_unsafe_field(request))
    co_return refused("request field holds a line break or NUL");
  // The library resolves an explicit proxy before any destination, out of the callback's sight.
  if (request.proxy.mode == HttpProxy::Mode::url) {
    if (auto error = reserved_name_error(request.proxy.url)) co_return std::unexpected(*error);
  }
  Exchange exchange(request);
  if (!exchange.ready()) co_return refused("cannot start a request");
  for (int redirects = 0;; ++redirects) {
    if (auto late = exchange.begin_hop()) co_return std::unexpected(*late);
    const auto code = co_await exchange.run();
    if (!code) co_return refused(std::string(http_rules::kCancelled));
    auto answer = exchange.outcome(*code);
    const auto target = answer ? redirect_target(*answer) : std::nullopt;
    if (!target) co_return answer;
    if (redirects == kMaxRedirects) {
      co_return std::unexpected(http_rules::too_many_redirects(answer->status));
    }
    exchange.follow(*target, answer->final_url, answer->status);
  }
}

}  // namespace korvenal
