// One line of a subscription: any text gives either nothing or a "proxy" outbound that the
// profile writer can store.
#include "sub/share_link.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/json.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvenal;
  std::string line(trim(utf8_lossy({reinterpret_cast<const char*>(data), size})));
  auto link = share_link_to_outbound(line);
  if (!link) return 0;
  if (link->outbound["tag"] != "proxy" || !link->outbound["protocol"].is_string()) std::abort();
  (void)write_json_compact(link->outbound);
  return 0;
}
