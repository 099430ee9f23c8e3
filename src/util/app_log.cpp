#include "util/app_log.h"

#include <fstream>
#include <string>

#include "util/time.h"

namespace korvenal {

void append_app_log(const std::filesystem::path& folder, std::string_view message) {
  std::string line = std::to_string(unix_millis_now());
  line += ' ';
  line += message;
  line += '\n';
  // Append mode creates the file and never truncates it. Unbuffered, so the line goes out in
  // one write and lines from concurrent callers do not interleave. The stream takes the path
  // itself, so a folder name outside the ANSI code page works on Windows too.
  std::ofstream file;
  file.rdbuf()->pubsetbuf(nullptr, 0);
  file.open(folder / kAppLogFileName, std::ios::binary | std::ios::app);
  if (!file) return;
  file.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace korvenal
