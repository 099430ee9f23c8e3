#include "util/app_log.h"

#include <cstdio>
#include <string>

#include "util/time.h"

namespace korvenal {

void append_app_log(const std::filesystem::path& folder, std::string_view message) {
  std::string line = std::to_string(unix_millis_now());
  line += ' ';
  line += message;
  line += '\n';
  // Append mode creates the file and never truncates it. Unbuffered, so the line goes out in
  // one write and lines from concurrent callers do not interleave.
  std::FILE* file = std::fopen((folder / kAppLogFileName).c_str(), "ab");
  if (file == nullptr) return;
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

}  // namespace korvenal
