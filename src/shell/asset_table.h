// Files built into the program, brotli-compressed and looked up by path: the front end (served
// to the web view) and the shell's resources (the packaged configuration and the icons).
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace korvenal::shell {

struct AssetEntry {
  std::string_view path;  // "/index.html", "/assets/…"
  const unsigned char* data;
  std::size_t size;
  std::size_t unpacked_size;
};

// Generated at build time from the front end's output and from config/ and icons/.
std::span<const AssetEntry> frontend_assets();
std::span<const AssetEntry> resource_assets();

const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view path);
std::expected<std::string, std::string> unpack(const AssetEntry& entry);
// The Content-Type the web view is given for a path, by its extension.
std::string_view mime_type(std::string_view path);

}  // namespace korvenal::shell
