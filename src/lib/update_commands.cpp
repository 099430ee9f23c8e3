#include "lib/update_commands.h"

#include <atomic>

#include "connect/teardown.h"
#include "lib/setup.h"
#include "state/events.h"
#include "update/updater.h"
#include "util/app_log.h"
#include "util/file.h"

namespace korvenal {
namespace {

using Answer = std::expected<shell::Answer, std::string>;

std::expected<update::Updater, std::string> build_updater(shell::App& app) {
  const auto* plugin = app.updater();
  if (plugin == nullptr) return std::unexpected("the updater plug-in is not installed");
  return update::Updater::create(
      {plugin->endpoints(), plugin->public_key(), app.version(), plugin->installed_program()});
}

// The updater lives in the caller's optional, because the check runs on it across a suspension and
// the install command uses the same one for the download and the install.
asio::awaitable<std::expected<std::optional<update::Offer>, std::string>> check_offer(
    shell::App& app, std::optional<update::Updater>& updater) {
  auto built = build_updater(app);
  if (!built) co_return std::unexpected(built.error());
  updater.emplace(std::move(*built));
  co_return co_await updater->check();
}

void write_update_marker(const std::filesystem::path& data_dir) {
  (void)write_private_file(data_dir / kUpdateMarker, "1");
}

// One install at a time: the second caller is told at once instead of downloading again.
class InstallSlot {
 public:
  // exchange returns the old value: the first caller sees false and takes the slot, a second sees
  // true and does not.
  InstallSlot() : taken_(!running_.exchange(true)) {}
  ~InstallSlot() {
    // Only the holder clears the flag; otherwise a refused caller would free the slot of the
    // install still running.
    if (taken_) running_.store(false);
  }
  InstallSlot(const InstallSlot&) = delete;
  InstallSlot& operator=(const InstallSlot&) = delete;
  explicit operator bool() const { return taken_; }

 private:
  static inline std::atomic<bool> running_{false};
  bool taken_;
};

asio::awaitable<std::expected<std::string, std::string>> download_with_progress(
    shell::App& app, const update::Updater& updater, const update::Offer& offer) {
  // Lives in the coroutine frame, which outlasts the awaited download, so the callback may hold a
  // reference. Pieces of 1000 and 500 bytes report 1000, then 1500.
  std::uint64_t got = 0;
  co_return co_await updater.download(
      offer, [&app, &got](std::size_t piece, std::optional<std::uint64_t> total) {
        got += piece;
        (void)emit_json(app, "update-progress",
                        {{"got", got}, {"total", total ? shell::Json(*total) : shell::Json()}});
      });
}

}  // namespace

asio::awaitable<Answer> check_update_command(shell::App& app) {
  std::optional<update::Updater> updater;
  auto offer = co_await check_offer(app, updater);
  if (!offer) co_return std::unexpected(offer.error());
  // The outer layer tells whether the check worked, the inner one whether there is an update; none
  // is answered as null.
  if (!*offer) co_return nullptr;
  const auto& notes = (*offer)->notes;
  shell::Answer answer = shell::Answer::object();
  answer["notes"] = notes ? shell::Answer(*notes) : shell::Answer();
  answer["version"] = (*offer)->version;
  co_return answer;
}

asio::awaitable<std::optional<Answer>> install_update_command(shell::App& app, AppState& state) {
  // Stays in the coroutine frame across every suspension, and its destructor frees the slot on
  // each way out.
  InstallSlot slot;
  if (!slot) co_return std::unexpected(kUpdateRunningError);
  std::optional<update::Updater> updater;
  auto offer = co_await check_offer(app, updater);
  if (!offer) co_return std::unexpected(offer.error());
  if (!*offer) co_return std::unexpected("no_update");
  const auto& version = (*offer)->version;

  append_app_log(state.data_dir, "update: downloading " + version);
  auto package = co_await download_with_progress(app, *updater, **offer);
  if (!package) co_return std::unexpected(package.error());

  append_app_log(state.data_dir, "update: installing " + version);
  // Must be read before the teardown, which ends the connection this question is about.
  const bool core_ran = state.core_process.with([](const auto& core) { return core.has_value(); });
  if (core_ran) write_update_marker(state.data_dir);
  teardown_connection(app, state);
  if (auto installed = updater->install(**offer, *package); !installed) {
    co_return std::unexpected(installed.error());
  }
  app.restart();
  co_return std::nullopt;
}

}  // namespace korvenal
