#include "net/http_rules.h"

#include <algorithm>
#include <array>

#include "util/text.h"

namespace korvenal::http_rules {
namespace {

constexpr std::array kRedirectStatuses = {301, 302, 303, 307, 308};

}  // namespace

std::string_view trim_ows(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // Both ends are inclusive, hence the + 1: for " ab " first is 1, last is 2 and the length is 2.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool has_unsafe_field(const HttpRequest& request) {
  auto unsafe = [](std::string_view field) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it. A line
    // break inside a field could start a new header line.
    return field.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  return unsafe(request.method) || unsafe(request.user_agent) ||
         std::ranges::any_of(request.headers, [&](const HttpHeader& header) {
           return unsafe(header.name) || unsafe(header.value);
         });
}

std::optional<HttpError> reserved_name_error(const std::string& host) {
  std::string name = ascii_lower(host);
  // A single trailing dot marks a fully qualified name, so "host.invalid." counts as reserved too.
  // The error text keeps the host as given.
  if (name.ends_with('.')) name.pop_back();
  if (name != "invalid" && !name.ends_with(".invalid")) return std::nullopt;
  return HttpError{HttpErrorKind::connection, "Could not resolve host: " + host, 0};
}

bool is_followed_redirect(const HttpResponse& response) {
  return std::ranges::find(kRedirectStatuses, response.status) != kRedirectStatuses.end() &&
         response.header("location").has_value();
}

// A 303 turns PUT into GET but leaves HEAD; 301 and 302 change only POST; 307 and 308 keep the
// method.
bool redirect_turns_into_get(int status, std::string_view method) {
  return (status == 303 && method != "HEAD") ||
         ((status == 301 || status == 302) && method == "POST");
}

bool is_credential(const HttpHeader& header) {
  const std::string name = ascii_lower(header.name);
  return name == "authorization" || name == "cookie" || name == "proxy-authorization";
}

void take_status_line(std::string_view line, HttpResponse& response) {
  const auto code_at = line.find(' ');
  std::string_view rest = code_at == std::string_view::npos ? "" : line.substr(code_at + 1);
  response.status = 0;
  // For "HTTP/1.1 404 Not Found" the status grows 4, 40, 404 and the reason is "Not Found". A line
  // without a code gives 0.
  for (char c : rest.substr(0, 3)) {
    if (c < '0' || c > '9') break;
    response.status = response.status * 10 + (c - '0');
  }
  response.reason = trim_ows(rest.size() > 3 ? rest.substr(3) : "");
}

void take_header_field(std::string_view line, HttpHeaders& headers) {
  if (line.empty()) return;
  // A line starting with a blank continues the previous field: its trimmed text is joined to that
  // value with one space.
  if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
    auto& value = headers.back().value;
    value += ' ';
    value += trim_ows(line);
    return;
  }
  const auto colon = line.find(':');
  // Lines without a colon, such as a status line, add no field.
  if (colon == std::string_view::npos) return;
  headers.push_back(
      {std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
}

HttpError refused(std::string text) {
  return HttpError{HttpErrorKind::other, std::move(text), 0};
}

HttpError too_many_redirects(int status) {
  return HttpError{HttpErrorKind::other,
                   "more than " + std::to_string(kMaxRedirects) + " redirects", status};
}

HttpError timed_out(std::chrono::milliseconds timeout) {
  return HttpError{HttpErrorKind::timeout,
                   "timed out after " + std::to_string(timeout.count()) + " milliseconds", 0};
}

HttpError stalled(std::chrono::milliseconds stall_timeout, int status) {
  return HttpError{
      HttpErrorKind::timeout,
      "no data received for " + std::to_string(stall_timeout.count()) + " milliseconds", status};
}

HttpError body_too_large(std::size_t limit, int status) {
  return HttpError{HttpErrorKind::other,
                   "response body larger than " + std::to_string(limit) + " bytes", status};
}

HttpError head_cut_off() {
  return HttpError{HttpErrorKind::other, "the answer ended inside its header block", 0};
}

}  // namespace korvenal::http_rules
