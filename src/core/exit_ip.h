// Which address and country the tunnel's traffic leaves from.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korvenal {

struct ExitAddress {
  std::string ip;
  std::string country;  // may be empty

  bool operator==(const ExitAddress&) const = default;
};

// The build's two IP-information services, in order ("/json", then "/geoip").
std::vector<std::string> default_ip_services();

// Up to four attempts 1.5 s apart, through the core's HTTP inbound (directly in tun mode),
// stopping early once `current_generation` moves past `generation`. Always appends the
// "exit ip: " line to "app.log" in data_dir. Gives the address only when the caller should
// announce it: found, and the generation unchanged.
asio::awaitable<std::optional<ExitAddress>> exit_ip_lookup(
    std::filesystem::path data_dir, bool tun, std::uint16_t http_port, std::uint64_t generation,
    const std::atomic<std::uint64_t>& current_generation,
    std::vector<std::string> services = default_ip_services());

// The "exit ip: " log line for a result.
std::string exit_ip_log_line(const std::optional<ExitAddress>& result);

// The "exit-ip" event payload: {"country":...,"ip":...}.
nlohmann::json exit_ip_payload(const ExitAddress& address);

}  // namespace korvenal
