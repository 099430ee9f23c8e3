// Subscription bodies come from servers we do not control: any bytes must give servers, skipped
// entries and a notice, or one of the two body errors, and the result must be writable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "sub/body.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvenal;
  // The download hands the parser lossily decoded UTF-8, so feed it the same.
  std::string text = utf8_lossy({reinterpret_cast<const char*>(data), size});
  auto sub = parse_subscription_body(text);
  if (!sub) {
    if (sub.error() != "bad_sub_json" && sub.error() != "bad_sub_format") std::abort();
    return 0;
  }
  // Ids are "s" and the entry's position, which only grows.
  std::optional<unsigned long> previous;
  for (const Server& server : sub->servers) {
    if (!server.id.starts_with('s')) std::abort();
    unsigned long position = std::stoul(server.id.substr(1));
    if (previous && position <= *previous) std::abort();
    previous = position;
  }
  (void)sub_info_to_json(*sub);
  return 0;
}
