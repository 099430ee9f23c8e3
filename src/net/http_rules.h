// What every backend of the HTTP client shares: the requests refused before sending, the
// answers that are followed and how, the reading of a response head, and the texts of the
// failures the client itself finds.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/http.h"

namespace korvenal::http_rules {

inline constexpr std::string_view kCancelled = "request cancelled";

std::string_view trim_ows(std::string_view text);

// A line break inside a field would let a value smuggle in headers of its own.
bool has_unsafe_field(const HttpRequest& request);

// Names under ".invalid" never resolve; answering that at once keeps the query off the network.
std::optional<HttpError> reserved_name_error(const std::string& host);

// An answer that the client goes on from to its Location.
bool is_followed_redirect(const HttpResponse& response);

// A 303 turns any method but HEAD into GET, and so do 301 and 302 a POST, as browsers do.
bool redirect_turns_into_get(int status, std::string_view method);

// Headers that stay with the origin they were meant for.
bool is_credential(const HttpHeader& header);

// "HTTP/1.1 404 Not Found": the status and the reason as sent.
void take_status_line(std::string_view line, HttpResponse& response);

// "Name: value" joins the headers; an obsolete folded line continues the previous value.
void take_header_field(std::string_view line, HttpHeaders& headers);

HttpError refused(std::string text);
HttpError too_many_redirects(int status);
HttpError timed_out(std::chrono::milliseconds timeout);
// With the status of an answer whose head had arrived, 0 before.
HttpError stalled(std::chrono::milliseconds stall_timeout, int status);
HttpError body_too_large(std::size_t limit, int status);
HttpError head_cut_off();

}  // namespace korvenal::http_rules
