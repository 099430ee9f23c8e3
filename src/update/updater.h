// The updater: reads the manifest at the configured endpoints, offers a strictly newer
// version, downloads its package for this platform and installs it, checking the package's
// minisign signature with the configured key after the download and again at install.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/manifest.h"
#include "update/minisign.h"
#include "util/semver.h"

namespace korvenal::update {

inline constexpr std::chrono::milliseconds kUpdateStallTimeout{30'000};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order
  std::string public_key;              // standard base64 of a minisign public-key file
  std::string running_version;
  std::filesystem::path program;  // the running executable; its folder is what an update replaces
  // A download has no total time-out, as a package may be large; one that receives nothing for
  // this long fails, and so does a manifest request.
  std::chrono::milliseconds stall_timeout = kUpdateStallTimeout;
};

struct Offer {
  std::string version;
  std::optional<std::string> notes;
  Package package;  // this platform's
};

// Per received piece of the package: its length, and the answer's Content-Length when that
// is a plain unsigned decimal number.
using DownloadProgress =
    std::function<void(std::size_t piece_length, std::optional<std::uint64_t> content_length)>;

inline constexpr std::string_view kDownloadStatusError = "Download request failed with status: ";

class Updater {
 public:
  // Fails on no endpoint, an endpoint that is not an http(s) URL, a key that does not parse
  // or a running version that is not a semantic version.
  static std::expected<Updater, std::string> create(UpdaterConfig config);

  // None when the manifest's version is not higher than the running one.
  asio::awaitable<std::expected<std::optional<Offer>, std::string>> check() const;

  // The package's bytes, once their signature has verified.
  asio::awaitable<std::expected<std::string, std::string>> download(
      const Offer& offer, DownloadProgress progress) const;

  // Verifies the bytes again, then installs them the platform's way (update/install.h): on
  // Linux the program's folder is replaced and the caller restarts; on Windows the installer is
  // started and the process ends, so only a failure returns.
  std::expected<void, std::string> install(const Offer& offer, std::string_view package) const;

 private:
  Updater(UpdaterConfig config, MinisignKey key, SemVer running)
      : config_(std::move(config)), key_(key), running_(std::move(running)) {}

  UpdaterConfig config_;
  MinisignKey key_;
  SemVer running_;
};

// The Content-Length value when it is a plain unsigned decimal number.
std::optional<std::uint64_t> plain_content_length(std::optional<std::string_view> value);

}  // namespace korvenal::update
