#include "util/file.h"

#include <fstream>

namespace korvenal {

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Read through the stream, which turns a failed read into badbit; a buffer iterator would
  // throw instead.
  std::string bytes;
  char chunk[4096];
  while (in.read(chunk, sizeof chunk), in.gcount() > 0) bytes.append(chunk, in.gcount());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace korvenal
