/*
 * Reads the update manifest from JSON text into a Manifest, stopping with an error text at what
 * does not fit. parse_manifest parses the JSON, sorts the root object's fields into slots by a
 * record shape and hands each slot to a reader for its type. read_platforms does the same one
 * level down through read_package, whose signature goes to the minisign parser. Errors gain
 * context on the way up, such as the platform's name and the manifest prefix.
 */
#include "update/manifest.h"

#include <cctype>

#include "util/json.h"
#include "util/url.h"

namespace korvenal::update {
namespace {

// The position of a field is the slot number used in parse_manifest, so both must change together,
// along with the count in the shape below.
constexpr RecordField kManifestFields[] = {
    {"version", true}, {"notes", false}, {"pub_date", false}, {"platforms", true}};
constexpr RecordShape kManifestShape{"update manifest", kManifestFields, 4};
// Slot 0 is the url and slot 1 the signature, as read_package numbers them.
constexpr RecordField kPackageFields[] = {{"url", true}, {"signature", true}};
constexpr RecordShape kPackageShape{"update package", kPackageFields, 2};

std::expected<std::vector<const JsonNode*>, std::string> object_slots(const JsonNode& node,
                                                                      const RecordShape& shape) {
  // Checked first so that a wrong type is reported under the shape's name.
  if (node.kind != JsonNode::Kind::object) {
    return std::unexpected(json_type_error(node, shape.name));
  }
  return read_record_slots(node, shape);
}

bool digits_at(std::string_view text, std::size_t at, std::size_t count) {
  // Makes every index in the loop valid; callers may ask beyond the end and simply get false.
  if (text.size() < at + count) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    // isdigit is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", the form only; the calendar is not checked.
bool is_rfc3339(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  if (text.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    // A 'd' in the shape stands for one digit; any other character must match exactly.
    if (kShape[i] == 'd' ? !digits_at(text, i, 1) : text[i] != kShape[i]) return false;
  }
  auto rest = text.substr(kShape.size());
  if (rest.starts_with('.')) {
    // Counts the dot too, so it is the length to remove: ".25Z" gives 3 and leaves "Z". A bare "."
    // stays at 1 and is refused.
    std::size_t digits = 1;
    while (digits_at(rest, digits, 1)) ++digits;
    if (digits == 1) return false;
    rest.remove_prefix(digits);
  }
  if (rest == "Z") return true;
  // An offset such as "+02:00" is exactly six characters, so nothing can follow it.
  return rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && digits_at(rest, 1, 2) &&
         rest[3] == ':' && digits_at(rest, 4, 2);
}

std::expected<std::string, std::string> read_date(const JsonNode& node) {
  auto text = read_json_text(node);
  if (text && !is_rfc3339(*text)) return std::unexpected("invalid pub_date \"" + *text + "\"");
  return text;
}

std::expected<std::string, std::string> read_package_url(const JsonNode& node) {
  auto text = read_json_text(node);
  if (!text) return text;
  if (!is_http_url(*text)) return std::unexpected("invalid package url \"" + *text + "\"");
  return text;
}

std::expected<MinisignSignature, std::string> read_signature(const JsonNode& node) {
  auto text = read_json_text(node);
  if (!text) return std::unexpected(text.error());
  return parse_minisign_signature(*text);
}

std::expected<Package, std::string> read_package(const JsonNode& node) {
  auto slots = object_slots(node, kPackageShape);
  if (!slots) return std::unexpected(slots.error());
  Package package;
  RecordValues values(*slots);
  values.required(0, package.url, read_package_url);
  values.required(1, package.signature, read_signature);
  if (auto done = values.result(); !done) return std::unexpected(done.error());
  return package;
}

std::expected<std::map<std::string, Package>, std::string> read_platforms(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::object)
    return std::unexpected(json_type_error(node, "platforms"));
  std::map<std::string, Package> platforms;
  for (std::size_t i = 0; i < node.keys.size(); ++i) {
    auto package = read_package(node.items[i]);
    if (!package) return std::unexpected("platform " + node.keys[i] + ": " + package.error());
    // emplace keeps the first entry and reports false for a repeated key, which is an error here
    // instead of a silent choice between two packages.
    if (!platforms.emplace(node.keys[i], std::move(*package)).second) {
      return std::unexpected("duplicate platform `" + node.keys[i] + "`");
    }
  }
  return platforms;
}

}  // namespace

std::expected<Manifest, std::string> parse_manifest(std::string_view text) {
  const auto fail = [](const std::string& why) {
    return std::unexpected("invalid update manifest: " + why);
  };
  auto root = parse_json_strict(text);
  if (!root) return fail(root.error());
  auto slots = object_slots(*root, kManifestShape);
  if (!slots) return fail(slots.error());
  Manifest manifest;
  RecordValues values(*slots);
  values.required(0, manifest.version, read_json_text);
  values.optional(1, manifest.notes, read_json_text);
  values.optional(2, manifest.pub_date, read_date);
  values.required(3, manifest.platforms, read_platforms);
  // The readers' errors surface here, so the version is parsed only after all fields have been
  // read.
  if (auto done = values.result(); !done) return fail(done.error());
  auto semver = parse_semver(manifest.version);
  if (!semver) return fail(semver.error());
  manifest.semver = std::move(*semver);
  return manifest;
}

bool is_http_url(std::string_view text) {
  auto url = parse_url(text);
  return url && (url->scheme == "https" || url->scheme == "http");
}

}  // namespace korvenal::update
