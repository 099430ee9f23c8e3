// The update manifest at the configured endpoint, read strictly:
//   {"version": "0.8.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<.minisig text>"}}}
// "notes" and "pub_date" may be missing or null; unknown keys are skipped; a repeated key,
// a wrong type, a version that is not a semantic version, a date that is not RFC 3339, a
// package URL that is not absolute http(s) or a signature that does not parse is an error.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "update/minisign.h"
#include "util/semver.h"

namespace korvenal::update {

struct Package {
  std::string url;
  MinisignSignature signature;
};

struct Manifest {
  std::string version;
  SemVer semver;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, Package> platforms;  // "linux-x86_64", "windows-x86_64", ...
};

std::expected<Manifest, std::string> parse_manifest(std::string_view text);

// An absolute http:// or https:// URL, as manifest endpoints and package URLs must be.
bool is_http_url(std::string_view text);

}  // namespace korvenal::update
