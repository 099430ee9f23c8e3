#include "util/file.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace korvenal {
namespace {

constexpr std::size_t kTailChunk = 64 * 1024;

// The lines of a file's end, joined: a final LF (and a CR before it) dropped, each CR LF an LF.
std::string as_joined_lines(std::string bytes) {
  if (bytes.ends_with('\n')) {
    bytes.pop_back();
    if (bytes.ends_with('\r')) bytes.pop_back();
  }
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

}  // namespace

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

std::optional<std::string> read_last_lines(const std::filesystem::path& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  // Chunks from the end backwards until the count-th LF before the last line's start.
  std::vector<std::string> chunks;
  std::streamoff begin = size;
  std::size_t found = 0;
  std::optional<std::streamoff> start;
  while (begin > 0 && !start && count > 0) {
    const auto length = std::min<std::streamoff>(kTailChunk, begin);
    begin -= length;
    std::string chunk(static_cast<std::size_t>(length), '\0');
    if (!in.seekg(begin) || !in.read(chunk.data(), length)) return std::nullopt;
    for (auto i = length; i-- > 0;) {
      const bool final_lf = begin + i == size - 1;
      if (chunk[static_cast<std::size_t>(i)] == '\n' && !final_lf && ++found == count) {
        start = begin + i + 1;
        break;
      }
    }
    chunks.push_back(std::move(chunk));
  }
  std::string bytes;
  for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) bytes += *chunk;
  return as_joined_lines(bytes.substr(static_cast<std::size_t>(start.value_or(begin) - begin)));
}

}  // namespace korvenal
