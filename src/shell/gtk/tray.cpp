// The tray through AppIndicator (StatusNotifierItem). Its host opens the menu on a left click;
// the click it passes on to the item, the "secondary activation" (a middle click on most
// panels), stands in for the icon click. Tooltips are the indicator's title.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "os/xdg.h"
#include "shell/gtk/internal.h"
#include "util/file.h"

namespace korvenal::shell::gtk {
namespace {

class GtkMenuItemImpl final : public MenuItem {
 public:
  GtkMenuItemImpl(App& app, std::string id, const std::string& text, bool enabled)
      : app_(app), id_(std::move(id)), widget_(gtk_menu_item_new_with_label(text.c_str())) {
    g_object_ref_sink(widget_);
    gtk_widget_set_sensitive(widget_, enabled);
    gtk_widget_show(widget_);
  }
  ~GtkMenuItemImpl() override { g_object_unref(widget_); }

  const std::string& id() const override { return id_; }
  Status set_text(std::string text) override {
    app_.run_on_main_thread([w = widget_, text = std::move(text)] {
      gtk_menu_item_set_label(GTK_MENU_ITEM(w), text.c_str());
    });
    return {};
  }
  Status set_enabled(bool enabled) override {
    app_.run_on_main_thread([w = widget_, enabled] { gtk_widget_set_sensitive(w, enabled); });
    return {};
  }
  GtkWidget* widget() const { return widget_; }

 private:
  App& app_;
  std::string id_;
  GtkWidget* widget_;
};

struct MenuClick {
  App* app;
  std::string id;
  TrayMenuHandler* handler;
};

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

bool is_activation(GDBusMessage* message, const std::string& item_path) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
  const char* member = g_dbus_message_get_member(message);
  return g_strcmp0(g_dbus_message_get_interface(message), kItemInterface) == 0 &&
         g_strcmp0(g_dbus_message_get_path(message), item_path.c_str()) == 0 &&
         (g_strcmp0(member, "SecondaryActivate") == 0 ||
          g_strcmp0(member, "XAyatanaSecondaryActivate") == 0);
}

// The item's own object path: the indicator exports its menu one level below it.
std::string item_path_of(AppIndicator* indicator) {
  GObject* server = nullptr;
  g_object_get(indicator, "dbus-menu-server", &server, nullptr);
  if (!server) return {};
  char* menu_path = nullptr;
  g_object_get(server, "dbus-object", &menu_path, nullptr);
  g_object_unref(server);
  std::string path = menu_path ? menu_path : "";
  g_free(menu_path);
  auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

class IndicatorTray final : public TrayIcon, public std::enable_shared_from_this<IndicatorTray> {
 public:
  IndicatorTray(App& app, TraySpec spec, AppIndicator* indicator)
      : app_(app), spec_(std::move(spec)), indicator_(indicator) {}
  ~IndicatorTray() override {
    if (filter_) g_dbus_connection_remove_filter(bus_, filter_);
    if (bus_) g_object_unref(bus_);
    g_object_unref(indicator_);
  }

  const std::string& id() const override { return spec_.id; }
  Status set_tooltip(std::string text) override {
    app_.run_on_main_thread(
        [i = indicator_, text = std::move(text)] { app_indicator_set_title(i, text.c_str()); });
    return {};
  }

  void attach_menu() {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& entry : spec_.menu) {
      if (std::holds_alternative<Separator>(entry)) {
        GtkWidget* separator = gtk_separator_menu_item_new();
        gtk_widget_show(separator);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
        continue;
      }
      auto item = std::static_pointer_cast<GtkMenuItemImpl>(std::get<0>(entry));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item->widget());
      g_signal_connect_data(
          item->widget(), "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* click = static_cast<MenuClick*>(data);
            if (*click->handler) (*click->handler)(*click->app, {click->id});
          }),
          new MenuClick{&app_, item->id(), &spec_.on_menu},
          +[](gpointer data, GClosure*) { delete static_cast<MenuClick*>(data); },
          GConnectFlags(0));
    }
    gtk_widget_show(menu);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    if (!spec_.menu_on_left_click) watch_icon_clicks();
  }

 private:
  // The indicator hands the secondary activation only to a menu item that is shown, which
  // would put an extra row in the menu; the call is read off the bus instead, as it arrives
  // (the indicator still answers it). The filter runs on the bus's thread.
  void watch_icon_clicks() {
    std::string item_path = item_path_of(indicator_);
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (item_path.empty() || !bus_) return;
    // The bus's thread only reads the message; the tray itself is looked at on the main thread.
    struct Watch {
      App& app;
      std::string item_path;
      std::weak_ptr<IndicatorTray> tray;
    };
    filter_ = g_dbus_connection_add_filter(
        bus_,
        +[](GDBusConnection*, GDBusMessage* message, gboolean incoming,
            gpointer data) -> GDBusMessage* {
          auto& watch = *static_cast<Watch*>(data);
          if (incoming && is_activation(message, watch.item_path)) {
            watch.app.run_on_main_thread([tray = watch.tray] {
              if (auto self = tray.lock()) self->report_icon_click();
            });
          }
          return message;
        },
        new Watch{app_, std::move(item_path), weak_from_this()},
        +[](gpointer data) { delete static_cast<Watch*>(data); });
  }

  void report_icon_click() {
    if (spec_.on_icon) {
      spec_.on_icon(app_, {TrayIconEventKind::click, MouseButton::left, ButtonState::up});
    }
  }

  App& app_;
  TraySpec spec_;
  AppIndicator* indicator_;
  GDBusConnection* bus_ = nullptr;
  unsigned filter_ = 0;
};

constexpr std::string_view kTrayFolderPrefix = "korvenal-";

// The indicator takes its icon from a file, in a folder of this process ("korvenal-<pid>")
// under the user's runtime folder (the cache folder when there is none).
std::filesystem::path tray_folders_base() {
  auto base = os::xdg_dir(os::XdgDir::runtime);
  if (!base) base = os::xdg_dir(os::XdgDir::cache);
  std::error_code ignored;
  return base.value_or(std::filesystem::temp_directory_path(ignored));
}

std::filesystem::path icon_folder() {
  return tray_folders_base() / (std::string(kTrayFolderPrefix) + std::to_string(getpid()));
}

// The process a folder name "korvenal-<pid>" stands for, written as this program writes it.
std::optional<pid_t> tray_folder_pid(const std::string& name) {
  if (!name.starts_with(kTrayFolderPrefix)) return std::nullopt;
  const std::string_view digits = std::string_view(name).substr(kTrayFolderPrefix.size());
  pid_t pid = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec != std::errc()) {
    return std::nullopt;
  }
  // Written back the same: no sign, leading zero or anything after the digits.
  if (pid <= 0 || std::to_string(pid) != digits) return std::nullopt;
  return pid;
}

bool process_runs(pid_t pid) {
  // Another user's process answers EPERM: it runs.
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// A real folder (not a link) of the current user whose process is gone.
bool is_stale_tray_folder(const std::filesystem::directory_entry& entry) {
  const auto pid = tray_folder_pid(entry.path().filename().string());
  if (!pid || *pid == getpid()) return false;
  struct stat info {};
  if (::lstat(entry.path().c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && !process_runs(*pid);
}

std::expected<std::string, std::string> write_icon(const std::string& id, const Icon& icon) {
  auto dir = icon_folder();
  (void)make_private_folder(dir);
  auto path = dir / ("tray-" + id + ".png");
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(icon.png.data()),
            static_cast<std::streamsize>(icon.png.size()));
  if (!out) return std::unexpected("cannot write the tray icon to " + path.string());
  return path.string();
}

}  // namespace

void remove_tray_files() {
  std::error_code ignored;
  std::filesystem::remove_all(icon_folder(), ignored);
}

void remove_stale_tray_folders() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(tray_folders_base(), error)) {
    if (!is_stale_tray_folder(entry)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

std::shared_ptr<MenuItem> make_menu_item(App& app, std::string id, std::string text, bool enabled) {
  return std::make_shared<GtkMenuItemImpl>(app, std::move(id), text, enabled);
}

std::expected<std::shared_ptr<TrayIcon>, std::string> make_tray(App& app, TraySpec spec) {
  if (spec.icon.png.empty()) return std::unexpected("the tray needs an icon");
  remove_stale_tray_folders();
  auto icon = write_icon(spec.id, spec.icon);
  if (!icon) return std::unexpected(icon.error());
  std::string indicator_id = app.identifier() + "." + spec.id;
  AppIndicator* indicator = app_indicator_new(indicator_id.c_str(), icon->c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(indicator, spec.tooltip.c_str());
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  auto tray = std::make_shared<IndicatorTray>(app, std::move(spec), indicator);
  tray->attach_menu();
  return tray;
}

}  // namespace korvenal::shell::gtk
