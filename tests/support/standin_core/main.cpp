// A stand-in for the proxy core, for tests and development runs on a machine without it.
// Started as "<core> run -format json -c stdin:", it reads its whole configuration from
// standard input, opens the HTTP and SOCKS inbounds on 127.0.0.1, forwards everything
// directly (a plain HTTP request in absolute form, or in origin form to its Host field), and
// serves per-outbound byte counters at /debug/vars on the metrics listener.
//
// KORVENAL_STANDIN_CORE (tests only) holds comma-separated switches:
//   reject            refuse the configuration and exit at once with error lines
//   no-http           never open the HTTP inbound
//   exit-after=<ms>   exit by itself after that many milliseconds
//   no-forward        accept connections on the inbounds but close them unanswered
// A server's own configuration may add switches of the same form in a top-level "standin"
// text, so the servers of one subscription can behave differently.
// The names of "process" rules (the programs that bypass the tunnel) are logged in one line.
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "socket_api.h"

namespace wire = korvenal::test::wire;

namespace {

using nlohmann::json;

// Filled from the environment first and then from the configuration; a flag can only be turned on,
// while a later exit-after replaces an earlier one.
struct Switches {
  bool reject = false;
  bool no_http = false;
  bool no_forward = false;
  std::optional<long> exit_after_ms;
};

// For "no-http,exit-after=50" the first pass takes "no-http" and leaves "exit-after=50", whose
// text from index 11 is "50". Unknown items are ignored.
void add_switches(Switches& switches, std::string_view rest) {
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const auto item = rest.substr(0, comma);
    // Without the npos case, npos + 1 would wrap to 0 and the last item would be read forever.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (item == "reject") switches.reject = true;
    if (item == "no-http") switches.no_http = true;
    if (item == "no-forward") switches.no_forward = true;
    if (item.starts_with("exit-after=")) {
      switches.exit_after_ms = std::strtol(std::string(item.substr(11)).c_str(), nullptr, 10);
    }
  }
}

Switches read_switches() {
  Switches switches;
  const char* value = std::getenv("KORVENAL_STANDIN_CORE");
  // An unset variable comes back as null, which a string_view must not be built from.
  add_switches(switches, value != nullptr ? value : "");
  return switches;
}

[[noreturn]] void reject_configuration() {
  for (int line = 1; line <= 8; ++line) {
    std::cerr << "rejected configuration, line " << line << std::endl;
  }
  std::exit(23);
}

void log_line(const std::string& line) {
  std::cout << line << std::endl;
}

[[noreturn]] void fail(const std::string& line) {
  std::cerr << "error: " << line << std::endl;
  std::exit(1);
}

// Counters of the outbound that forwarded traffic is charged to.
std::atomic<std::uint64_t> uplink{0};
// Atomic because every connection is served on its own thread and the metrics threads read the
// totals meanwhile.
std::atomic<std::uint64_t> downlink{0};
// Like the switches below, set by main before the first listener thread starts and only read
// afterwards, so it needs no lock.
std::string proxy_tag = "proxy";
Switches switches;

// A send may take only part of the bytes, so the rest is offered again until nothing is left.
// False means the peer may have received a part.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = ::send(fd, bytes.data(), static_cast<int>(bytes.size()), wire::kSendFlags);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The host must be a numeric IPv4 address, since inet_pton resolves no names. On failure the whole
// process exits, so callers need not check the result.
int listen_on(const std::string& host, std::uint16_t port) {
  const int fd = wire::open_stream_socket(AF_INET);
  wire::allow_quick_rebind(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 128) != 0) {
    fail("cannot listen on " + host + ":" + std::to_string(port) + ": " +
         wire::socket_error_text());
  }
  return fd;
}

// The hints leave the address family open, so a name may yield IPv4 and IPv6 addresses; they are
// tried in order until one connects. The caller owns the returned socket; -1 covers both a failed
// lookup and a failed connection.
int connect_to(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (auto* entry = found; entry != nullptr && fd < 0; entry = entry->ai_next) {
    fd = wire::open_stream_socket(entry->ai_family);
    if (fd >= 0 && ::connect(fd, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) != 0) {
      wire::close_socket(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

// Copies both ways until either side closes, charging the bytes to the proxy outbound.
void relay(int client, int target) {
  // Index 0 is the client and 1 the target, so 1 - side is always the opposite socket, and bytes
  // read from side 0 count as uplink.
  const int sockets[2] = {client, target};
  wire::PollEntry fds[2] = {wire::poll_entry(client, POLLIN), wire::poll_entry(target, POLLIN)};
  char buffer[16384];
  for (;;) {
    if (wire::poll_sockets(fds, 2, -1) < 0) return;
    for (int side = 0; side < 2; ++side) {
      // A hang-up is read like data: recv hands over what is still queued before it reports the
      // end.
      if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const auto got = ::recv(sockets[side], buffer, sizeof buffer, 0);
      // The end of one direction ends both; the caller then closes the sockets.
      if (got <= 0) return;
      if (!send_all(sockets[1 - side], {buffer, static_cast<std::size_t>(got)})) return;
      (side == 0 ? uplink : downlink) += static_cast<std::uint64_t>(got);
    }
  }
}

// Reads up to and including the blank line. Bytes that arrived behind it go to rest, and the
// caller must pass them on, since they are no longer in the socket.
std::optional<std::string> read_head(int fd, std::string& rest) {
  std::string data;
  char buffer[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    // Checked before each read, so a head can exceed 65536 bytes by at most one buffer.
    if (data.size() > 65536) return std::nullopt;
    const auto got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  const auto end = data.find("\r\n\r\n") + 4;
  rest = data.substr(end);
  return data.substr(0, end);
}

// "host:port" or "[v6]:port".
std::optional<std::pair<std::string, std::uint16_t>> split_authority(std::string_view text,
                                                                     std::uint16_t fallback) {
  // "[::1]:443" has its bracket at index 4, giving host "::1" and port 443; "localhost" has no
  // port and takes the fallback. A fallback of 0 makes the port compulsory, because 0 is refused
  // below.
  std::string host;
  std::string_view port_text;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    if (close + 1 < text.size() && text[close + 1] == ':') port_text = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    host = text.substr(0, colon);
    if (colon != std::string_view::npos) port_text = text.substr(colon + 1);
  }
  // Kept as a long until the range check: 70000 cut to 16 bits would pass as 4464.
  const long port =
      port_text.empty() ? fallback : std::strtol(std::string(port_text).c_str(), nullptr, 10);
  if (host.empty() || port <= 0 || port > 65535) return std::nullopt;
  return std::pair{host, static_cast<std::uint16_t>(port)};
}

struct HeaderField {
  std::string name;  // in lower case
  // The line as received, without its CRLF. It points into the head, which must outlive the field.
  std::string_view line;
};

// The header fields of a request head, after its request line.
std::vector<HeaderField> header_fields(std::string_view head) {
  // Relies on a head from read_head: the closing blank line guarantees that each search for CRLF
  // succeeds and that the loop stops.
  std::vector<HeaderField> fields;
  std::string_view rest = head.substr(head.find("\r\n") + 2);
  while (!rest.empty() && !rest.starts_with("\r\n")) {
    const auto end = rest.find("\r\n");
    const auto line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    std::string name(line.substr(0, line.find(':')));
    // tolower is undefined for negative values, which a plain char above 127 may have.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fields.push_back({std::move(name), line});
  }
  return fields;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The first Host field wins. The result is a view into the head, not a copy.
std::optional<std::string_view> host_field(std::string_view head) {
  for (const auto& field : header_fields(head)) {
    if (field.name == "host") return trimmed(field.line.substr(field.line.find(':') + 1));
  }
  return std::nullopt;
}

// Drops the hop-by-hop headers and asks the origin to close after one answer.
std::string origin_head(std::string_view head, std::string_view method, std::string_view path) {
  std::string out = std::string(method) + " " + std::string(path);
  const auto line = head.substr(0, head.find("\r\n"));
  out += line.substr(line.rfind(' '));
  out += "\r\n";
  for (const auto& field : header_fields(head)) {
    if (field.name == "proxy-connection" || field.name == "connection" ||
        field.name == "keep-alive") {
      continue;
    }
    out += std::string(field.line) + "\r\n";
  }
  // relay copies bytes without parsing them, so a second request on the same connection would
  // reach the first one's origin with its head unchanged. Closing after one answer also ends the
  // relay.
  return out + "Connection: close\r\n\r\n";
}

// Both views point into the request head, so the head must stay alive while they are used.
struct ForwardTarget {
  std::string_view authority;
  std::string_view path;
};

// An absolute-form target names the origin itself; an origin-form one leaves it to the Host
// field, as Wine's WinHTTP sends a plain request to a named proxy.
std::optional<ForwardTarget> forward_target(std::string_view head, std::string_view target) {
  if (target.starts_with("/")) {
    const auto host = host_field(head);
    if (!host || host->empty()) return std::nullopt;
    return ForwardTarget{*host, target};
  }
  if (!target.starts_with("http://")) return std::nullopt;
  const auto after_scheme = target.substr(7);
  const auto slash = after_scheme.find('/');
  return ForwardTarget{after_scheme.substr(0, slash), slash == std::string_view::npos
                                                          ? std::string_view("/")
                                                          : after_scheme.substr(slash)};
}

// Closes only the upstream socket it opened; the client socket belongs to accept_loop, which
// closes it after any return from here.
void serve_http(int client) {
  std::string rest;
  const auto head = read_head(client, rest);
  if (!head) return;
  const auto first = std::string_view(*head).substr(0, head->find("\r\n"));
  const auto space = first.find(' ');
  const auto method = first.substr(0, space);
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters from index
  // 4.
  const auto target = first.substr(space + 1, first.rfind(' ') - space - 1);
  if (method == "CONNECT") {
    const auto where = split_authority(target, 443);
    const int upstream = where ? connect_to(where->first, where->second) : -1;
    if (upstream < 0) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    // A client may send tunnel bytes right behind its CONNECT head. They already sit in rest, so
    // they go out and are counted before relay starts reading the socket.
    if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
        (rest.empty() || send_all(upstream, rest))) {
      uplink += rest.size();
      relay(client, upstream);
    }
    wire::close_socket(upstream);
    return;
  }
  const auto forward = forward_target(*head, target);
  if (!forward) {
    send_all(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const auto where = split_authority(forward->authority, 80);
  const int upstream = where ? connect_to(where->first, where->second) : -1;
  if (upstream < 0) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  // rest holds whatever part of the body came with the head; relay carries the remainder.
  const auto forwarded = origin_head(*head, method, forward->path) + rest;
  if (send_all(upstream, forwarded)) {
    uplink += forwarded.size();
    relay(client, upstream);
  }
  wire::close_socket(upstream);
}

// recv may return fewer bytes than asked, so it repeats until the size is reached. A size of 0
// succeeds without reading, and nothing beyond the size is taken, which leaves later bytes for
// relay.
bool recv_exact(int fd, void* into, std::size_t size) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const auto got = ::recv(fd, bytes, static_cast<int>(size), 0);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// SOCKS5 without authentication, CONNECT only.
void serve_socks(int client) {
  unsigned char hello[2];
  if (!recv_exact(client, hello, 2) || hello[0] != 5) return;
  // The offered methods are read only to move past them; the answer is "no authentication"
  // whatever the list holds.
  std::vector<unsigned char> methods(hello[1]);
  if (!recv_exact(client, methods.data(), methods.size())) return;
  // The length is given because the text contains a zero byte, at which a plain literal would end.
  if (!send_all(client, std::string("\x05\x00", 2))) return;
  unsigned char request[4];
  if (!recv_exact(client, request, 4) || request[0] != 5) return;
  std::string host;
  // Address type 1 is IPv4 with 4 bytes, 4 is IPv6 with 16, and 3 is a name preceded by its
  // length. All become text, so connect_to handles them alike.
  if (request[3] == 1 || request[3] == 4) {
    unsigned char raw[16];
    const int family = request[3] == 1 ? AF_INET : AF_INET6;
    if (!recv_exact(client, raw, family == AF_INET ? 4 : 16)) return;
    char text[INET6_ADDRSTRLEN];
    host = ::inet_ntop(family, raw, text, sizeof text);
  } else if (request[3] == 3) {
    unsigned char length = 0;
    if (!recv_exact(client, &length, 1)) return;
    host.resize(length);
    if (!recv_exact(client, host.data(), length)) return;
  } else {
    return;
  }
  unsigned char port_bytes[2];
  if (!recv_exact(client, port_bytes, 2)) return;
  // High byte first: 0x1F and 0x90 give 31 * 256 + 144 = 8080.
  const std::uint16_t port = static_cast<std::uint16_t>(port_bytes[0] << 8 | port_bytes[1]);
  const std::string failure("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10);
  // Tested only after address and port are read, so the refusal follows a complete request. Reply
  // code 7 means the command is not supported.
  if (request[1] != 1) {
    send_all(client, failure);
    return;
  }
  const int upstream = connect_to(host, port);
  if (upstream < 0) {
    // Code 5, connection refused, stands for every failure to connect, failed name lookups
    // included.
    send_all(client, std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    return;
  }
  if (send_all(client, std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10))) {
    relay(client, upstream);
  }
  wire::close_socket(upstream);
}

// Builds stats.outbound.<tag>.uplink and downlink. Only proxy_tag has live counts; "direct" and
// "block" are listed with zeros.
std::string debug_vars() {
  json outbound = json::object();
  outbound[proxy_tag] = {{"uplink", uplink.load()}, {"downlink", downlink.load()}};
  for (const char* tag : {"direct", "block"}) {
    if (!outbound.contains(tag)) outbound[tag] = {{"uplink", 0}, {"downlink", 0}};
  }
  return json{{"stats", {{"outbound", outbound}}}}.dump();
}

void serve_metrics(int client) {
  std::string rest;
  const auto head = read_head(client, rest);
  if (!head) return;
  // The space after the path makes the match exact: "/debug/vars2" gets a 404.
  const bool vars = head->starts_with("GET /debug/vars ");
  const std::string body = vars ? debug_vars() : "not found\n";
  send_all(client, std::string(vars ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                       "\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

// Returns at once: one detached thread accepts and starts another for each client, so a slow
// connection holds up no other. Pass forwards as true for the inbounds, which no-forward silences;
// the metrics listener passes false and keeps answering.
template <typename Serve>
void accept_loop(int listener, Serve serve, bool forwards) {
  std::thread([=] {
    for (;;) {
      const int client = wire::accept_connection(listener);
      if (client < 0) continue;
      std::thread([=] {
        if (!(forwards && switches.no_forward)) serve(client);
        wire::close_socket(client);
      }).detach();
    }
  }).detach();
}

// The first inbound of that protocol, as a pointer into config, which must outlive it; null when
// there is none.
const json* inbound_of(const json& config, std::string_view protocol) {
  const auto inbounds = config.find("inbounds");
  if (inbounds == config.end() || !inbounds->is_array()) return nullptr;
  for (const auto& inbound : *inbounds) {
    if (inbound.is_object() && inbound.value("protocol", "") == protocol) return &inbound;
  }
  return nullptr;
}

std::uint16_t port_of(const json& inbound, std::string_view protocol) {
  const auto port = inbound.find("port");
  // The parser stores only non-negative whole numbers as unsigned, so -1, 80.5 and "1080" in
  // quotes are refused. Comparing in 64 bits keeps 65537 from passing as 1.
  if (port == inbound.end() || !port->is_number_unsigned() || port->get<std::uint64_t>() == 0 ||
      port->get<std::uint64_t>() > 65535) {
    fail(std::string(protocol) + " inbound: no valid port");
  }
  return static_cast<std::uint16_t>(port->get<std::uint64_t>());
}

// Outbounds tagged "direct", "srv", "block" give "srv": the first tag that is not one of the three
// reserved ones. Without such a tag the counters go under "proxy".
std::string proxy_outbound_tag(const json& config) {
  const auto outbounds = config.find("outbounds");
  if (outbounds != config.end() && outbounds->is_array()) {
    for (const auto& outbound : *outbounds) {
      if (!outbound.is_object() || !outbound.contains("tag") || !outbound["tag"].is_string()) {
        continue;
      }
      const auto tag = outbound["tag"].get<std::string>();
      if (tag != "direct" && tag != "block" && tag != "dns-out") return tag;
    }
  }
  return "proxy";
}

// The program names of the routing's "process" rules, for tests to see what would bypass.
std::string direct_programs(const json& config) {
  std::string names;
  const auto routing = config.find("routing");
  if (routing == config.end() || !routing->is_object()) return names;
  for (const auto& rule : routing->value("rules", json::array())) {
    if (!rule.is_object() || !rule.contains("process")) continue;
    for (const auto& name : rule["process"]) {
      // Each name brings a leading space, so the result can be appended to the log text directly
      // and stays empty when there are no names.
      if (name.is_string()) names += " " + name.get<std::string>();
    }
  }
  return names;
}

}  // namespace

// The order matters: read all input, settle the switches and proxy_tag, then open listeners, whose
// threads use both at once.
int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::vector<std::string_view> expected{"run", "-format", "json", "-c", "stdin:"};
  if (args != expected) {
    std::cerr << "usage: " << argv[0] << " run -format json -c stdin:" << std::endl;
    return 2;
  }
  // Must come before standard input is read, because on Windows it switches the streams to binary
  // mode and starts Winsock.
  wire::set_up_process_io();
  switches = read_switches();
  // Reads to the end of input, so the parent has to close its end of the pipe before anything
  // starts.
  const std::string text(std::istreambuf_iterator<char>(std::cin), {});
  log_line("stand-in core: read " + std::to_string(text.size()) + " bytes of configuration");
  const char* assets = std::getenv("XRAY_LOCATION_ASSET");
  log_line(std::string("stand-in core: asset folder ") + (assets != nullptr ? assets : "(unset)"));
  // Comes after the input is drained but before it is parsed, so this switch rejects malformed
  // text as well.
  if (switches.reject) reject_configuration();
  // With exceptions turned off, bad JSON yields a discarded value, which the next check turns into
  // an error line.
  const json config = json::parse(text, nullptr, false);
  if (config.is_discarded() || !config.is_object()) fail("configuration is not a JSON object");
  if (const auto marker = config.find("standin"); marker != config.end() && marker->is_string()) {
    add_switches(switches, marker->get<std::string>());
    if (switches.reject) reject_configuration();
  }
  const json* http = inbound_of(config, "http");
  const json* socks = inbound_of(config, "socks");
  if (http == nullptr || socks == nullptr) fail("configuration lacks the http or socks inbound");
  proxy_tag = proxy_outbound_tag(config);
  if (const auto programs = direct_programs(config); !programs.empty()) {
    log_line("stand-in core: direct programs" + programs);
  }

  if (const auto metrics = config.find("metrics");
      metrics != config.end() && metrics->is_object()) {
    const auto listen = metrics->value("listen", "");
    const auto where = split_authority(listen, 0);
    // The fallback of 0 means an address without a port is refused here.
    if (!where) fail("metrics: bad listen address " + listen);
    accept_loop(listen_on(where->first, where->second), serve_metrics, false);
  }
  accept_loop(listen_on("127.0.0.1", port_of(*socks, "socks")), serve_socks, true);
  // With no-http the inbound must still be in the configuration, but its port is never checked.
  if (!switches.no_http) {
    accept_loop(listen_on("127.0.0.1", port_of(*http, "http")), serve_http, true);
  }
  // listen_on binds and listens before it returns, so once this line appears the ports accept
  // connections.
  log_line("stand-in core: started, outbound tag " + proxy_tag);
  if (switches.exit_after_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(*switches.exit_after_ms));
    log_line("stand-in core: exiting as told");
    // Returning from main ends the process together with its detached threads, open connections
    // included.
    return 0;
  }
  // Main has to stay alive for the same reason: the detached threads do all the serving.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}
