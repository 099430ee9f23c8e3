#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "util/text.h"

namespace korvenal {
namespace {

std::string_view trim_ows(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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

// What the callbacks collect while the transfer runs.
struct Transfer {
  CURL* easy = nullptr;
  HttpResponse response;
  bool head_done = false;
  std::optional<std::size_t> max_body_bytes;
  bool body_too_large = false;
  std::optional<HttpError> reserved_name;
};

// Every answer of a redirect chain (and a 1xx before the last one) starts with a status line,
// which starts the header list afresh; lines after a finished head are trailers and are dropped.
void take_header_line(Transfer& transfer, std::string_view line) {
  auto& response = transfer.response;
  if (line.starts_with("HTTP/")) {
    response.headers.clear();
    response.body.clear();
    transfer.head_done = false;
    const auto code_at = line.find(' ');
    std::string_view rest = code_at == std::string_view::npos ? "" : line.substr(code_at + 1);
    response.status = 0;
    for (char c : rest.substr(0, 3)) {
      if (c < '0' || c > '9') break;
      response.status = response.status * 10 + (c - '0');
    }
    response.reason = trim_ows(rest.size() > 3 ? rest.substr(3) : "");
    return;
  }
  if (transfer.head_done) return;
  if (trim_ows(line).empty()) {
    transfer.head_done = true;
    return;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !response.headers.empty()) {
    // An obsolete folded line continues the previous value.
    auto& value = response.headers.back().value;
    value += ' ';
    value += trim_ows(line);
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  response.headers.push_back(
      {std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  take_header_line(*static_cast<Transfer*>(user), std::string_view(data, size * count));
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  auto& body = transfer.response.body;
  if (transfer.max_body_bytes && body.size() + length > *transfer.max_body_bytes) {
    transfer.body_too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  body.append(data, length);
  return length;
}

std::optional<std::string> url_host(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  char* host = nullptr;
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) ||
      curl_url_get(handle.get(), CURLUPART_HOST, &host, 0)) {
    return std::nullopt;
  }
  std::string result(host);
  curl_free(host);
  return result;
}

// Names under ".invalid" never resolve; answering that here keeps the query off the network.
std::optional<HttpError> reserved_name_error(const std::string& url) {
  const auto host = url_host(url);
  if (!host) return std::nullopt;
  std::string name = ascii_lower(*host);
  if (name.ends_with('.')) name.pop_back();
  if (name != "invalid" && !name.ends_with(".invalid")) return std::nullopt;
  return HttpError{HttpErrorKind::connection, "Could not resolve host: " + *host, 0};
}

// Runs before every name lookup, redirects included; the effective URL then names the
// destination (through a proxy it is the proxy that gets looked up, and the destination is
// refused all the same).
int on_resolve_start(void*, void*, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  char* url = nullptr;
  curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &url);
  if (url) transfer.reserved_name = reserved_name_error(url);
  return transfer.reserved_name ? 1 : 0;
}

// A line break inside a field would let a value smuggle in headers of its own.
bool has_unsafe_field(const HttpRequest& request) {
  auto unsafe = [](std::string_view field) {
    return field.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  return unsafe(request.method) || unsafe(request.user_agent) ||
         std::ranges::any_of(request.headers, [&](const HttpHeader& header) {
           return unsafe(header.name) || unsafe(header.value);
         });
}

HeaderList header_list(const HttpRequest& request) {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    if (curl_slist* longer = curl_slist_append(list, line.c_str())) list = longer;
  };
  for (const auto& [name, value] : request.headers) {
    // "name;" is how the library sends a header with an empty value.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  // The library would otherwise add a form content type to every body and an
  // "Expect: 100-continue" round trip to larger ones.
  if (request.body && !find_header(request.headers, "content-type")) add("Content-Type:");
  if (!find_header(request.headers, "expect")) add("Expect:");
  return HeaderList(list);
}

void set_method(CURL* easy, const HttpRequest& request) {
  const auto& method = request.method;
  if (request.body || method == "POST") {
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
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

void set_options(CURL* easy, const HttpRequest& request, Transfer& transfer, char* error_buffer,
                 curl_slist* headers) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, on_resolve_start);
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (!request.user_agent.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, request.user_agent.c_str());
  }
  if (request.timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
  }
  set_method(easy, request);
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

// The status a failure keeps: that of a final answer. An interim 1xx is no answer, and a
// redirect that was being followed hands the failure to its target, unless the chain was too long.
int answered_status(CURLcode code, const HttpResponse& response) {
  const int status = response.status;
  if (status < 200) return 0;
  const bool followed =
      status >= 300 && status < 400 && find_header(response.headers, "location").has_value();
  if (followed && code != CURLE_TOO_MANY_REDIRECTS) return 0;
  return status;
}

HttpError failure(CURL* easy, CURLcode code, const Transfer& transfer, const char* error_buffer) {
  HttpError error{classify(easy, code), error_buffer, answered_status(code, transfer.response)};
  if (transfer.reserved_name) {
    error.kind = transfer.reserved_name->kind;
    error.text = transfer.reserved_name->text;
  } else if (transfer.body_too_large) {
    error.text = "response body larger than " + std::to_string(*transfer.max_body_bytes) + " bytes";
  } else if (error.text.empty()) {
    error.text = curl_easy_strerror(code);
  }
  return error;
}

}  // namespace

std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name) {
  const std::string wanted = ascii_lower(name);
  const auto found = std::ranges::find_if(
      headers, [&](const HttpHeader& header) { return ascii_lower(header.name) == wanted; });
  if (found == headers.end()) return std::nullopt;
  return found->value;
}

std::vector<std::string_view> header_values(const HttpHeaders& headers, std::string_view name) {
  const std::string wanted = ascii_lower(name);
  std::vector<std::string_view> values;
  for (const auto& header : headers) {
    if (ascii_lower(header.name) == wanted) values.push_back(header.value);
  }
  return values;
}

std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request) {
  if (has_unsafe_field(request)) {
    return std::unexpected(
        HttpError{HttpErrorKind::other, "request field holds a line break or NUL", 0});
  }
  // The library resolves an explicit proxy before any destination, out of the callback's sight.
  if (request.proxy.mode == HttpProxy::Mode::url) {
    if (auto error = reserved_name_error(request.proxy.url)) return std::unexpected(*error);
  }
  global_init();
  Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(HttpError{HttpErrorKind::other, "cannot start a request", 0});

  Transfer transfer;
  transfer.easy = easy.get();
  transfer.max_body_bytes = request.max_body_bytes;
  char error_buffer[CURL_ERROR_SIZE] = {};
  const HeaderList headers = header_list(request);
  set_options(easy.get(), request, transfer, error_buffer, headers.get());

  const CURLcode code = curl_easy_perform(easy.get());
  if (code != CURLE_OK) return std::unexpected(failure(easy.get(), code, transfer, error_buffer));

  char* final_url = nullptr;
  curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &final_url);
  if (final_url) transfer.response.final_url = final_url;
  return std::move(transfer.response);
}

}  // namespace korvenal
