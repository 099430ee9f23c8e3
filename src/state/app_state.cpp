#include "state/app_state.h"

#include <mutex>

#include "state/files.h"
#include "util/file.h"

namespace korvenal {

std::atomic<std::uint64_t> connect_generation{0};

AppState& managed_app_state(shell::App& app) {
  return app.state<AppState>();
}

void save_profile(AppState& state) {
  // Saves from the main thread and a worker are serialised from the copy to the rename, so
  // the file always ends with the newer copy.
  static std::mutex save_mutex;
  std::lock_guard saving(save_mutex);
  const Profile copy = state.profile.copy();
  (void)make_private_folder(state.data_dir);
  (void)replace_file_atomically(state.data_dir / kProfileFileName, profile_to_pretty_json(copy));
}

}  // namespace korvenal
