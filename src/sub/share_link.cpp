#include "sub/share_link.h"

#include <charconv>

#include "util/base64.h"
#include "util/json.h"
#include "util/text.h"
#include "util/url.h"

namespace korvenal {
namespace {

using nlohmann::json;

// Used for vless and trojan links without a port; a Shadowsocks link must name its own.
constexpr std::uint16_t kDefaultPort = 443;

// An empty value takes the fallback too. The result points into pairs or into the fallback, so
// both must outlive it.
std::string_view param_or(const QueryPairs& pairs, std::string_view key,
                          std::string_view fallback) {
  return query_param(pairs, key).value_or(fallback);
}

// push_back wraps the value whatever its type, while a braced initializer could be read as a copy
// or an object.
json one_element(json value) {
  json array = json::array();
  array.push_back(std::move(value));
  return array;
}

json proxy_outbound_of(std::string_view protocol, json settings) {
  json outbound = json::object();
  outbound["tag"] = "proxy";
  outbound["protocol"] = protocol;
  outbound["settings"] = std::move(settings);
  return outbound;
}

// The host comes without brackets, so "::1" and 443 give "::1:443": fit for a label, not for
// parsing back.
std::string default_name(std::string_view host, std::uint16_t port) {
  return std::string(host) + ":" + std::to_string(port);
}

// Optional "+" then digits only, up to 65535.
std::optional<std::uint16_t> plain_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value never passes 655359 and can't overflow: "65536" is
    // refused at its last digit, and so is any longer run of significant digits. "0" is accepted.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Shadowsocks user information comes URL-safe or standard, padded or not.
std::optional<std::string> decode_unpadded_base64_text(std::string_view text) {
  while (text.ends_with('=')) text.remove_suffix(1);
  auto bytes = base64_decode_unpadded(text, Base64Alphabet::url_safe);
  if (!bytes) bytes = base64_decode_unpadded(text, Base64Alphabet::standard);
  // The JSON library throws when it serializes text that is not UTF-8, so such bytes count as a
  // failed decode.
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// Reads two shapes: user information, "@", then host:port in plain text, or one base64 block
// holding all of it. Either way the user information must be method:password.
std::optional<ShareLink> shadowsocks_link(std::string_view rest) {
  std::string name;
  std::string_view main = rest;
  // The name is cut off first, so a "?" or "@" inside it can't disturb the splits below.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    name = percent_decode_utf8(rest.substr(hash + 1)).value_or("");
    main = rest.substr(0, hash);
  }
  // Plug-in options after "?" are not supported and dropped.
  main = main.substr(0, main.find('?'));

  std::string user_info;
  // Declared out here because host_part may point into it until the host is copied into the JSON.
  std::string decoded;
  std::string_view host_part;
  if (auto at = main.rfind('@'); at != std::string_view::npos) {
    auto raw = main.substr(0, at);
    host_part = main.substr(at + 1);
    auto text = decode_unpadded_base64_text(raw);
    // User information that is not base64 is taken as percent-encoded text. If that fails too it
    // becomes empty, and the missing colon rejects the link below.
    user_info = text ? std::move(*text) : percent_decode_utf8(raw).value_or("");
  } else {
    auto text = decode_unpadded_base64_text(main);
    if (!text) return std::nullopt;
    decoded = std::move(*text);
    auto inner_at = decoded.rfind('@');
    if (inner_at == std::string::npos) return std::nullopt;
    user_info = decoded.substr(0, inner_at);
    host_part = std::string_view(decoded).substr(inner_at + 1);
  }

  // The first colon ends the method, and later ones stay in the password: "m:a:b" gives "m" and
  // "a:b".
  auto colon = user_info.find(':');
  if (colon == std::string::npos) return std::nullopt;
  // The last colon is the port's, even after an IPv6 host: "[::1]:8388" gives host "::1" and port
  // 8388.
  auto port_colon = host_part.rfind(':');
  if (port_colon == std::string_view::npos) return std::nullopt;
  auto port = plain_port(host_part.substr(port_colon + 1));
  if (!port) return std::nullopt;
  auto host = strip_host_brackets(host_part.substr(0, port_colon));
  if (name.empty()) name = default_name(host, *port);

  json server = json::object();
  server["address"] = host;
  server["port"] = *port;
  server["method"] = user_info.substr(0, colon);
  server["password"] = user_info.substr(colon + 1);
  json settings = json::object();
  settings["servers"] = one_element(std::move(server));
  return ShareLink{std::move(name), proxy_outbound_of("shadowsocks", std::move(settings))};
}

json vless_settings(const QueryPairs& pairs, std::string_view host, std::uint16_t port,
                    std::string user) {
  json account = json::object();
  account["id"] = std::move(user);
  account["encryption"] = param_or(pairs, "encryption", "none");
  // The key is left out, not written empty, when the link has no flow.
  if (auto flow = query_param(pairs, "flow")) account["flow"] = *flow;
  json server = json::object();
  server["address"] = host;
  server["port"] = port;
  server["users"] = one_element(std::move(account));
  json settings = json::object();
  settings["vnext"] = one_element(std::move(server));
  return settings;
}

// The link's user part is the password here, and the server entry is flat, without the "users"
// list of vless.
json trojan_settings(std::string_view host, std::uint16_t port, std::string user) {
  json server = json::object();
  server["address"] = host;
  server["port"] = port;
  server["password"] = std::move(user);
  json settings = json::object();
  settings["servers"] = one_element(std::move(server));
  return settings;
}

std::optional<ShareLink> url_link(std::string_view line) {
  auto url = parse_url(line);
  if (!url) return std::nullopt;
  bool trojan = url->scheme == "trojan";
  if (!trojan && url->scheme != "vless") return std::nullopt;

  std::string name;
  // A name that fails to decode is kept in its raw form, while a user part that fails to decode
  // rejects the link.
  if (url->fragment) name = percent_decode_utf8(*url->fragment).value_or(*url->fragment);
  QueryPairs pairs;
  if (url->query) pairs = form_urlencoded_parse(*url->query);
  if (!url->host || url->host->empty()) return std::nullopt;
  auto host = strip_host_brackets(*url->host);
  std::uint16_t port = url->port.value_or(kDefaultPort);
  auto user = percent_decode_utf8(url->username);
  if (!user) return std::nullopt;
  if (name.empty()) name = default_name(host, port);

  json outbound =
      trojan ? proxy_outbound_of("trojan", trojan_settings(host, port, std::move(*user)))
             : proxy_outbound_of("vless", vless_settings(pairs, host, port, std::move(*user)));
  // The default applies when the link has no "security" value; an explicit one wins for both
  // protocols.
  outbound["streamSettings"] = build_stream_settings(pairs, trojan ? "tls" : "none");
  return ShareLink{std::move(name), std::move(outbound)};
}

// --- stream settings -------------------------------------------------------------------------

json tls_settings(const QueryPairs& pairs, std::string_view server_name,
                  std::string_view fingerprint) {
  json tls = json::object();
  tls["serverName"] = server_name;
  tls["fingerprint"] = fingerprint;
  if (auto alpn = query_param(pairs, "alpn")) {
    json pieces = json::array();
    std::string_view rest = *alpn;
    // Each turn takes the piece before a comma, and the push after the loop adds the rest:
    // "h2,http/1.1" gives "h2", then "http/1.1". A value without a comma gives one piece.
    for (auto comma = rest.find(','); comma != std::string_view::npos; comma = rest.find(',')) {
      push_json_string(pieces, rest.substr(0, comma));
      rest.remove_prefix(comma + 1);
    }
    push_json_string(pieces, rest);
    tls["alpn"] = std::move(pieces);
  }
  // Either spelling counts, but just with the value "1"; otherwise the key is left out.
  if (query_param(pairs, "allowInsecure") == "1" || query_param(pairs, "insecure") == "1") {
    tls["allowInsecure"] = true;
  }
  return tls;
}

json reality_settings(const QueryPairs& pairs, std::string_view server_name,
                      std::string_view fingerprint) {
  json reality = json::object();
  reality["serverName"] = server_name;
  reality["fingerprint"] = fingerprint;
  reality["publicKey"] = param_or(pairs, "pbk", "");
  reality["shortId"] = param_or(pairs, "sid", "");
  reality["spiderX"] = param_or(pairs, "spx", "");
  return reality;
}

json path_and_host(std::string_view path, std::optional<std::string_view> host) {
  json settings = json::object();
  settings["path"] = path;
  if (host) settings["host"] = *host;
  return settings;
}

// Adds the settings object that matches the network. An unknown network leaves the stream as it
// is, and so does tcp without the "http" header type.
void add_transport(json& stream, const QueryPairs& pairs, std::string_view network) {
  auto path = param_or(pairs, "path", "/");
  auto host = query_param(pairs, "host");
  if (network == "ws") {
    stream["wsSettings"] = path_and_host(path, host);
  } else if (network == "grpc") {
    stream["grpcSettings"] = {{"serviceName", param_or(pairs, "serviceName", "")},
                              {"multiMode", query_param(pairs, "mode") == "multi"}};
  } else if (network == "httpupgrade") {
    stream["httpupgradeSettings"] = path_and_host(path, host);
  } else if (network == "tcp") {
    if (query_param(pairs, "headerType") != "http") return;
    json hosts = json::array();
    if (host) push_json_string(hosts, *host);
    // The path goes in as a one-element array, and Host is an empty array when the link names no
    // host.
    json request = {{"path", json::array({path})}, {"headers", {{"Host", std::move(hosts)}}}};
    stream["tcpSettings"] = {{"header", {{"type", "http"}, {"request", std::move(request)}}}};
  } else if (network == "xhttp" || network == "splithttp") {
    // Replaces the name set by the caller, so that "splithttp" ends up matching the
    // "xhttpSettings" key.
    stream["network"] = "xhttp";
    json xhttp = path_and_host(path, host);
    xhttp["mode"] = param_or(pairs, "mode", "auto");
    if (auto extra = query_param(pairs, "extra")) {
      // An "extra" that doesn't parse as JSON is dropped and the link is still converted.
      if (auto value = parse_json_value(*extra)) xhttp["extra"] = std::move(*value);
    }
    stream["xhttpSettings"] = std::move(xhttp);
  }
}

}  // namespace

// Returns a view into the caller's text, so the result lives no longer than that text.
std::string_view strip_host_brackets(std::string_view host) {
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  return host;
}

// substr stops at the end of a short line, so no length check is needed. Only the prefix is
// lower-cased, as base64 depends on case.
std::optional<ShareLink> share_link_to_outbound(std::string_view line) {
  if (ascii_lower(line.substr(0, 5)) == "ss://") return shadowsocks_link(line.substr(5));
  return url_link(line);
}

json build_stream_settings(const QueryPairs& pairs, std::string_view default_security) {
  std::string_view network = param_or(pairs, "type", "tcp");
  if (network == "raw") network = "tcp";
  auto security = param_or(pairs, "security", default_security);
  json stream = json::object();
  stream["network"] = network;
  stream["security"] = security;

  // "sni" wins over "peer"; with neither the server name is an empty string.
  auto server_name = query_param(pairs, "sni").value_or(param_or(pairs, "peer", ""));
  auto fingerprint = param_or(pairs, "fp", "chrome");
  if (security == "tls") {
    stream["tlsSettings"] = tls_settings(pairs, server_name, fingerprint);
  } else if (security == "reality") {
    stream["realitySettings"] = reality_settings(pairs, server_name, fingerprint);
  }
  // Must come after "network" is set, since the xhttp case overwrites it.
  add_transport(stream, pairs, network);
  return stream;
}

std::optional<std::string_view> query_param(const QueryPairs& pairs, std::string_view key) {
  for (const auto& [name, value] : pairs) {
    if (name != key) continue;
    // The first match decides even when empty: "sni=&sni=a" counts as having no sni.
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// Parentheses make a JSON string; braces could make a one-element array.
json json_string(std::string_view text) {
  return json(text);
}

json json_string_array(std::span<const std::string> texts) {
  json array = json::array();
  for (const auto& text : texts) push_json_string(array, text);
  return array;
}

void push_json_string(json& array, std::string_view text) {
  array.push_back(json_string(text));
}

}  // namespace korvenal
