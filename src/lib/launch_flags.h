// The two process-wide start-up values: filled by run from the command line, taken once by
// get_state for the front end.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace korvenal {

// Connect as soon as the front end is ready.
extern std::atomic<bool> auto_connect;

// A "korvenal://" link from the command line, handed to the front end once.
class PendingLink {
 public:
  void set(std::optional<std::string> link);
  // Returns the link and leaves none.
  std::optional<std::string> take();

 private:
  std::mutex mutex_;
  std::optional<std::string> link_;
};

extern PendingLink pending_link;

}  // namespace korvenal
