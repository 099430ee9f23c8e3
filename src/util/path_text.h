// Paths as UTF-8 text on every platform and with every standard library: a path's narrow
// string() is UTF-8 only by the library's choice (on Windows some use the ANSI code page).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvenal {

inline std::string path_text(const std::filesystem::path& path) {
  const auto utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

inline std::filesystem::path text_path(std::string_view utf8) {
  return std::u8string(utf8.begin(), utf8.end());
}

}  // namespace korvenal
