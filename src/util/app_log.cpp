#include "util/app_log.h"

#include <string>

#include "util/file.h"
#include "util/time.h"

namespace korvenal {

void append_app_log(const std::filesystem::path& folder, std::string_view message) {
  std::string line = std::to_string(unix_millis_now());
  line += ' ';
  line += message;
  line += '\n';
  // A failed write has nowhere to be reported: the log is where failures go.
  (void)append_to_file(folder / kAppLogFileName, line);
}

}  // namespace korvenal
