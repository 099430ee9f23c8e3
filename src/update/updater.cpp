#include "update/updater.h"

#include <charconv>
#include <chrono>

#include "net/http.h"
#include "update/install.h"
#include "util/http_status.h"

namespace korvenal::update {
namespace {

using namespace std::chrono_literals;

// A manifest is a few kilobytes; a package is the whole program.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
// The whole body is held in memory as one string, because the signature is checked over all of it
// at once.
constexpr std::size_t kMaxPackageBytes = std::size_t{1} << 30;

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

HttpRequest manifest_request(const std::string& endpoint, std::chrono::milliseconds stall) {
  HttpRequest request;
  request.url = endpoint;
  request.timeout = 60s;
  request.connect_timeout = 30s;
  request.stall_timeout = stall;
  request.max_body_bytes = kMaxManifestBytes;
  return request;
}

// Folds a failed request, a status outside 200-299 and a body that does not parse into one error
// form, so check() can move on to the next endpoint without telling them apart.
std::expected<Manifest, std::string> read_manifest(
    const std::expected<HttpResponse, HttpError>& response) {
  if (!response) return std::unexpected(response.error().text);
  if (!is_success(response->status)) {
    return std::unexpected("Update manifest request failed with status: " +
                           http_status_text(response->status));
  }
  return parse_manifest(response->body);
}

}  // namespace

// from_chars takes no sign or space for an unsigned type, and the end check refuses leftovers:
// "1024" gives 1024, while "+5", "10, 10" and a number beyond 64 bits give none.
std::optional<std::uint64_t> plain_content_length(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc{} || end != value->data() + value->size()) return std::nullopt;
  return length;
}

std::expected<Updater, std::string> Updater::create(UpdaterConfig config) {
  // With at least one endpoint, the loop in check() runs and replaces its empty starting error.
  if (config.endpoints.empty()) return std::unexpected("no update endpoint is configured");
  for (const auto& endpoint : config.endpoints) {
    if (!is_http_url(endpoint))
      return std::unexpected("invalid update endpoint \"" + endpoint + "\"");
  }
  auto key = parse_minisign_key_base64(config.public_key);
  if (!key) return std::unexpected("invalid updater public key: " + key.error());
  auto running = parse_semver(config.running_version);
  if (!running) return std::unexpected(running.error());
  return Updater(std::move(config), *key, std::move(*running));
}

asio::awaitable<std::expected<std::optional<Offer>, std::string>> Updater::check() const {
  // The endpoints in order; the first manifest that reads is the answer, else the last failure.
  std::expected<Manifest, std::string> manifest = std::unexpected("");
  for (const auto& endpoint : config_.endpoints) {
    manifest =
        read_manifest(co_await http_fetch(manifest_request(endpoint, config_.stall_timeout)));
    if (manifest) break;
  }
  if (!manifest) co_return std::unexpected(manifest.error());
  if (!is_newer_version(manifest->semver, running_)) co_return std::nullopt;
  auto package = manifest->platforms.find(std::string(update_platform()));
  if (package == manifest->platforms.end()) {
    co_return std::unexpected("the update has no package for " + std::string(update_platform()));
  }
  co_return Offer{manifest->version, manifest->notes, package->second};
}

asio::awaitable<std::expected<std::string, std::string>> Updater::download(
    const Offer& offer, DownloadProgress progress) const {
  HttpRequest request;
  request.url = offer.package.url;
  request.connect_timeout = 30s;
  request.stall_timeout = config_.stall_timeout;
  request.max_body_bytes = kMaxPackageBytes;
  request.on_body_piece = [progress = std::move(progress)](std::string_view piece,
                                                           const HttpHeaders& headers) {
    progress(piece.size(), plain_content_length(find_header(headers, "content-length")));
  };
  auto response = co_await http_fetch(std::move(request));
  if (!response) co_return std::unexpected(response.error().text);
  if (!is_success(response->status)) {
    co_return std::unexpected(std::string(kDownloadStatusError) +
                              http_status_text(response->status));
  }
  if (auto verified = verify_minisign(key_, offer.package.signature, response->body); !verified) {
    co_return std::unexpected(verified.error());
  }
  co_return std::move(response->body);
}

std::expected<void, std::string> Updater::install(const Offer& offer,
                                                  std::string_view package) const {
  // The bytes come from the caller and may have changed since download(), so the earlier check
  // does not count here.
  if (auto verified = verify_minisign(key_, offer.package.signature, package); !verified) {
    return verified;
  }
  return install_verified_package(package, config_.program, offer.version);
}

}  // namespace korvenal::update
