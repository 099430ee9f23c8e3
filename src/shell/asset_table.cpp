/*
 * Serves the embedded files: an entry is found by path, then unpacked into a string of its own on
 * each call. The entry's recorded size sets the buffer and also checks the result.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace korvenal::shell {

const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view path) {
  // Paths must match exactly, leading slash included. The result points into the caller's table.
  auto it = std::ranges::find(table, path, &AssetEntry::path);
  return it == table.end() ? nullptr : &*it;
}

std::expected<std::string, std::string> unpack(const AssetEntry& entry) {
  std::string out(entry.unpacked_size, '\0');
  // Holds the buffer's capacity going in and the bytes written coming out. A stream that ends
  // early can still decode successfully, hence the size comparison below.
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(entry.size, entry.data, &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.unpacked_size) {
    return std::unexpected("corrupt embedded asset " + std::string(entry.path));
  }
  return out;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".webp", "image/webp"},
      {".txt", "text/plain"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

}  // namespace korvenal::shell
