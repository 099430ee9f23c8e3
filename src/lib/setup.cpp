#include "lib/setup.h"

#include <system_error>

#include "api/session_store.h"
#include "build_config.h"
#include "launcher/intent.h"
#include "launcher/system.h"
#include "lib/app_events.h"
#include "lib/core_search.h"
#include "lib/launch_flags.h"
#include "lib/second_instance.h"
#include "os/error.h"
#include "os/random.h"
#include "state/app_state.h"
#include "state/proxy_record.h"
#include "state/tray.h"
#include "util/app_log.h"
#include "util/file.h"

namespace korvenal {
namespace {

using shell::Status;

Status fail(std::string message) {
  return std::unexpected(std::move(message));
}

std::expected<std::filesystem::path, std::string> make_data_dir(shell::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) return dir;
  // It holds the subscription key: owner-only, also when an earlier version made it.
  if (const auto error = make_private_folder(*dir)) {
    return std::unexpected(os::os_error_text(error.value()));
  }
  return dir;
}

// Any flaw in the file gives the default profile; the save after set-up replaces the file.
Profile load_profile(const std::filesystem::path& data_dir) {
  const auto text = read_file_bytes(data_dir / kProfileFileName);
  if (!text) return Profile{};
  return read_profile(*text).value_or(Profile{});
}

// Fills the two fields that must not stay empty. Values already present are kept, so a device id
// read from the file survives, and a new one is stored by the save in setup_app. Without a random
// source there is no id, and set-up ends.
Status repair_profile(Profile& profile) {
  if (profile.hwid.empty()) {
    auto hwid = os::new_uuid_v4();
    if (!hwid) return fail("no random source for the device id: " + hwid.error());
    profile.hwid = *hwid;
  }
  if (profile.location.empty()) profile.location = "auto";
  return {};
}

void take_update_marker(const std::filesystem::path& data_dir) {
  std::error_code error;
  // remove returns true only when the file existed and was deleted, so a missing marker, or one
  // that cannot be deleted, does not ask for a connection.
  if (std::filesystem::remove(data_dir / kUpdateMarker, error)) auto_connect.store(true);
}

void write_start_line(AppState& state) {
  // The mode is copied out, so the profile is no longer held while the log is written.
  const auto mode = state.profile.with([](const Profile& p) { return p.settings.mode; });
  append_app_log(state.data_dir, std::string("start v") + build::kVersion +
                                     " admin=" + (is_elevated() ? "true" : "false") +
                                     " tun_supported=true mode=" + mode);
}

Status wire_deep_links(shell::App& app) {
  auto* deep_link = app.deep_link();
  if (deep_link == nullptr) return fail("the deep-link plug-in is not installed");
  for (const auto& scheme : deep_link->schemes()) {
    // A refused scheme ends the registration loop but not the set-up: the listener below is still
    // added.
    if (!deep_link->register_scheme(scheme)) break;
  }
  app.listen("deep-link://new-url", on_new_url);
  return {};
}

Status build_tray(shell::App& app) {
  const auto texts = tray_texts(false);
  auto status = app.create_menu_item("status", texts.status, false);
  if (!status) return fail(status.error());
  auto toggle = app.create_menu_item("toggle", texts.toggle, true);
  if (!toggle) return fail(toggle.error());
  auto open = app.create_menu_item("open", "Открыть Korvenal", true);
  if (!open) return fail(open.error());
  auto quit = app.create_menu_item("quit", "Выйти", true);
  if (!quit) return fail(quit.error());
  // Only the two items whose texts come from tray_texts are kept for later use; the other two have
  // fixed texts.
  app.manage(std::make_shared<TrayMenuState>(TrayMenuState{*toggle, *status}));

  auto icon = app.default_window_icon();
  if (!icon) return fail("no default window icon");
  shell::TraySpec spec;
  spec.id = kTrayId;
  spec.icon = std::move(*icon);
  spec.tooltip = kTrayStartTooltip;
  spec.menu = {*status, shell::Separator{}, *toggle, *open, shell::Separator{}, *quit};
  spec.menu_on_left_click = false;
  spec.on_menu = on_tray_menu_event;
  spec.on_icon = on_tray_icon_event;
  auto tray = app.create_tray(std::move(spec));
  if (!tray) return fail(tray.error());
  return {};
}

void enable_autostart_if_wanted(shell::App& app) {
  auto& state = managed_app_state(app);
  const bool wanted = state.profile.with([](const Profile& p) { return p.settings.autostart; });
  // This only switches the entry on. A setting of false leaves an existing entry as it is, and a
  // missing plug-in is passed over.
  if (wanted && app.autostart() != nullptr) (void)app.autostart()->enable();
}

}  // namespace

Status setup_app(shell::App& app, bool start_minimized) {
  auto data_dir = make_data_dir(app);
  if (!data_dir) return fail(data_dir.error());
  Profile profile = load_profile(*data_dir);
  if (auto repaired = repair_profile(profile); !repaired) return repaired;
  // A record left behind means the run that applied our proxy ended without giving it back.
  (void)restore_recorded_proxy(*data_dir);
  take_update_marker(*data_dir);
  const auto core_paths = find_core_paths(core_search_folders(app), *data_dir);

  auto state = std::make_shared<AppState>();
  state->data_dir = *data_dir;
  state->core_paths = core_paths;
  state->profile.with([&](Profile& p) { p = std::move(profile); });
  state->session.with([](auto& session) { session = read_stored_session(); });
  app.manage(state);

  auto& managed = managed_app_state(app);
  save_profile(managed);
  write_start_line(managed);
  if (auto wired = wire_deep_links(app); !wired) return wired;
  if (auto tray = build_tray(app); !tray) return tray;
  remove_taken_intent();
  if (!start_minimized) show_main_window(app);
  enable_autostart_if_wanted(app);
  return {};
}

void show_main_window(shell::App& app) {
  auto* window = app.window("main");
  if (window == nullptr) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace korvenal
