/*
 * Turns one server's configuration fragment into the full document the core is started with.
 * build_core_config checks the fragment's shape, replaces the parts the program owns (inbounds,
 * log, metrics, policy), fills gaps in DNS and outbounds, and finally puts its own routing rules
 * ahead of the server's. The steps depend on order: shapes are checked before anything is indexed,
 * old inbound tags are read before the inbounds are overwritten, and outbounds are completed
 * before a rule refers to them.
 */
#include "core/config.h"

#include <algorithm>
#include <array>
#include <utility>

#include "build_config.h"

namespace korvenal {
namespace {

using nlohmann::json;

constexpr std::array kRuDirectDomains{"geosite:category-ru", "domain:ru", "domain:su",
                                      "domain:xn--p1ai", "geosite:private"};
constexpr std::array kPrivateRanges{"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "127.0.0.0/8"};
constexpr std::array kPublicResolvers{"1.1.1.1", "8.8.8.8"};

bool is_text(const json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

// The member's value when the object has it, else null.
const json& member(const json& object, const char* key) {
  // A static null gives the absent case something to refer to, so calls can be nested without
  // checks. A found value is a reference into the object and lasts only as long as that member
  // does.
  static const json null_value;
  if (!object.is_object()) return null_value;
  const auto found = object.find(key);
  return found == object.end() ? null_value : *found;
}

// With routeOnly the sniffed host name serves rule matching only; the connection still goes to the
// address the program asked for.
json sniffing(std::initializer_list<const char*> overrides) {
  return {{"enabled", true}, {"destOverride", overrides}, {"routeOnly", true}};
}

json tun_inbound(bool kill_switch) {
  json leak_blocking =
      kill_switch ? json{"allexceptlan", "dns", "misconfigtun"} : json{"dns", "misconfigtun"};
  return {{"tag", "tun"},
          {"port", 0},
          {"protocol", "tun"},
          {"sniffing", sniffing({"http", "tls", "quic"})},
          {"settings",
           {{"name", "Korvenal"},
            {"desc", "Korvenal"},
            {"mtu", 1500},
            {"gateway", {"172.19.0.1/30"}},
            {"dns", kPublicResolvers},
            {"autoSystemRoutingTable", {"0.0.0.0/0"}},
            {"autoOutboundsInterface", "auto"},
            {"autoSystemWfpBlockLeak", std::move(leak_blocking)}}}};
}

json local_inbounds(const json& base, const CoreConfigInput& input) {
  // Taking over the tags of the server's own inbounds keeps its "inboundTag" rules matching. QUIC
  // is sniffed here because this inbound carries UDP, which the HTTP one does not.
  json socks = {
      {"tag", inbound_tag(base, "socks")}, {"listen", "127.0.0.1"},
      {"port", input.socks_port},          {"protocol", "socks"},
      {"settings", {{"udp", true}}},       {"sniffing", sniffing({"http", "tls", "quic"})}};
  json http = {{"tag", inbound_tag(base, "http")},
               {"listen", "127.0.0.1"},
               {"port", input.http_port},
               {"protocol", "http"},
               {"sniffing", sniffing({"http", "tls"})}};
  json inbounds = {std::move(socks), std::move(http)};
  if (input.tun) inbounds.insert(inbounds.begin(), tun_inbound(input.kill_switch));
  return inbounds;
}

bool has_usable_dns_servers(const json& dns) {
  const json& servers = member(dns, "servers");
  return servers.is_array() && !servers.empty();
}

bool has_outbound(const json& outbounds, const char* key, std::string_view text) {
  return std::ranges::any_of(
      outbounds, [&](const json& outbound) { return is_text(member(outbound, key), text); });
}

void add_outbounds(json& outbounds, bool tun) {
  const std::pair<const char*, const char*> added[] = {
      {"direct", "freedom"}, {"block", "blackhole"}, {"dns-out", "dns"}};
  for (const auto& [tag, protocol] : added) {
    // The DNS outbound is needed only by the tun port 53 rule, and one the server already has is
    // used instead, whatever its tag.
    if (std::string_view(tag) == "dns-out" &&
        (!tun || has_outbound(outbounds, "protocol", "dns"))) {
      continue;
    }
    // A tag the server already uses is left alone, whatever its protocol. Appending keeps the
    // server's first outbound first, which matters because the core sends unmatched traffic there.
    if (!has_outbound(outbounds, "tag", tag))
      outbounds.push_back({{"tag", tag}, {"protocol", protocol}});
  }
}

std::string dns_outbound_tag(const json& outbounds) {
  for (const auto& outbound : outbounds) {
    if (!is_text(member(outbound, "protocol"), "dns")) continue;
    const json& tag = member(outbound, "tag");
    return tag.is_string() ? tag.get<std::string>() : "dns-out";
  }
  return "dns-out";
}

json direct_rule(const char* key, json values) {
  return {{"type", "field"}, {key, std::move(values)}, {"outboundTag", "direct"}};
}

// Brings the rules in line with the setting in both directions: adds the rule when it is wanted
// and absent, removes each matching one when it is unwanted, and otherwise leaves the list as it
// is. Removal drops the whole rule, including other domains listed in it.
void apply_ru_rule(json& rules, const CoreConfigInput& input) {
  const bool present = std::ranges::any_of(rules, is_ru_direct_rule);
  if (present && !input.bypass_ru) {
    json kept = json::array();
    for (auto& rule : rules) {
      if (!is_ru_direct_rule(rule)) kept.push_back(std::move(rule));
    }
    rules = std::move(kept);
  }
  if (present || !input.bypass_ru) return;
  json domains = json::array();
  for (const char* domain : kRuDirectDomains) {
    // "geosite:" entries need the data file. Without it, three of the five remain: "domain:ru",
    // "domain:su" and "domain:xn--p1ai".
    if (input.geo || !std::string_view(domain).starts_with("geosite:")) domains.push_back(domain);
  }
  rules.insert(rules.begin(), direct_rule("domain", std::move(domains)));
}

// The stored names, each followed, where this platform's programs have another suffix than
// Windows ones, by the name that such a program really runs under: a list saved with ".exe"
// names ("firefox.exe") still routes the program ("firefox").
std::vector<std::string> process_names(const std::vector<std::string>& stored) {
  constexpr std::string_view kWindowsSuffix = ".exe";
  const std::string_view own_suffix = build::kExecutableSuffix;
  std::vector<std::string> names;
  for (const auto& name : stored) {
    names.push_back(name);
    if (own_suffix == kWindowsSuffix || !name.ends_with(kWindowsSuffix)) continue;
    auto running = name.substr(0, name.size() - kWindowsSuffix.size()) + std::string(own_suffix);
    // A stored name of just ".exe" would leave an empty name where programs have no suffix, so it
    // is skipped. The search keeps the derived name from repeating one already listed: "firefox",
    // "firefox.exe" gives just those two.
    if (!running.empty() && std::ranges::find(names, running) == names.end()) {
      names.push_back(std::move(running));
    }
  }
  return names;
}

// Each insertion goes to the front, so the last one made is matched first: port 53 from tun, then
// private addresses, then the chosen programs, then a newly added Russian rule, then the server's
// rules. Changing the order of the calls changes which rule wins.
void prepend_rules(json& rules, const CoreConfigInput& input, const json& outbounds) {
  apply_ru_rule(rules, input);
  if (!input.direct_apps.empty()) {
    rules.insert(rules.begin(), direct_rule("process", process_names(input.direct_apps)));
  }
  // The braces make a one-element array of the string, while the parentheses convert the ranges to
  // a flat array; braces there would nest it.
  rules.insert(rules.begin(),
               direct_rule("ip", input.geo ? json{"geoip:private"} : json(kPrivateRanges)));
  if (input.tun) {
    rules.insert(rules.begin(), json{{"type", "field"},
                                     {"inboundTag", {"tun"}},
                                     {"port", 53},
                                     {"outboundTag", dns_outbound_tag(outbounds)}});
  }
}

// Gives the reason for refusal, or nothing when the fragment can be used. It has to run before the
// fragment is edited, because indexing a non-object by key or appending to a non-array makes the
// JSON library throw.
std::optional<std::string> unusable_shape(const json& base) {
  // A null member counts as absent.
  const json& outbounds = member(base, "outbounds");
  if (!outbounds.is_null() && !outbounds.is_array()) {
    return "core_config: \"outbounds\" is not an array";
  }
  const json& routing = member(base, "routing");
  if (routing.is_null()) return std::nullopt;
  if (!routing.is_object()) return "core_config: \"routing\" is not an object";
  const json& rules = member(routing, "rules");
  if (!rules.is_null() && !rules.is_array()) {
    return "core_config: \"routing\".\"rules\" is not an array";
  }
  return std::nullopt;
}

}  // namespace

std::string inbound_tag(const json& config, std::string_view protocol) {
  // Iterating any other value would walk an object's members as if they were inbounds.
  const json& inbounds = member(config, "inbounds");
  if (!inbounds.is_array()) return std::string(protocol);
  for (const auto& inbound : inbounds) {
    if (!is_text(member(inbound, "protocol"), protocol)) continue;
    const json& tag = member(inbound, "tag");
    // The first inbound of the protocol decides, even when it has no text tag; later ones are not
    // looked at.
    return tag.is_string() ? tag.get<std::string>() : std::string(protocol);
  }
  return std::string(protocol);
}

bool is_ru_direct_rule(const json& rule) {
  if (!is_text(member(rule, "outboundTag"), "direct")) return false;
  const json& domains = member(rule, "domain");
  if (!domains.is_array()) return false;
  // One matching entry is enough. "category-ru" may stand anywhere in the text, so
  // "geosite:category-ru" counts, but "domain:ru" must match exactly, so "domain:rutube.ru" does
  // not.
  return std::ranges::any_of(domains, [](const json& domain) {
    if (!domain.is_string()) return false;
    const auto& text = domain.get_ref<const std::string&>();
    return text.find("category-ru") != std::string::npos || text == "domain:ru";
  });
}

std::expected<json, std::string> build_core_config(const json& server_config,
                                                   const CoreConfigInput& input) {
  json base = server_config.is_object() ? server_config : json::object();
  if (auto problem = unusable_shape(base)) return std::unexpected(std::move(*problem));
  base["inbounds"] = local_inbounds(base, input);
  base.erase("remarks");
  base["log"] = {{"loglevel", "warning"}, {"access", "none"}};
  // Usable servers in the fragment are kept. Otherwise the whole "dns" member is replaced, not
  // merged, and only in tun mode, where the port 53 rule hands queries to the core.
  if (input.tun && !has_usable_dns_servers(member(base, "dns"))) {
    base["dns"] = {{"servers", kPublicResolvers}, {"queryStrategy", "UseIPv4"}};
  }
  base["stats"] = json::object();
  base["metrics"] = {{"tag", "metrics"},
                     {"listen", "127.0.0.1:" + std::to_string(input.metrics_port)}};
  // These two switches make the core count bytes per outbound; read_core_traffic fetches the
  // counts from the metrics listener set above.
  base["policy"] = {{"system", {{"statsOutboundUplink", true}, {"statsOutboundDownlink", true}}}};

  // This reference stays in use while "routing" is added below. That holds because json keeps
  // object members in a std::map, where insertion moves nothing; with ordered_json it could
  // dangle.
  json& outbounds = base["outbounds"];
  if (outbounds.is_null()) outbounds = json::array();
  add_outbounds(outbounds, input.tun);

  json& routing = base["routing"];
  if (routing.is_null()) routing = json::object();
  if (!routing.contains("domainStrategy")) routing["domainStrategy"] = "IPIfNonMatch";
  json& rules = routing["rules"];
  if (rules.is_null()) rules = json::array();
  prepend_rules(rules, input, outbounds);
  return base;
}

}  // namespace korvenal
