// The tray through AppIndicator (StatusNotifierItem). Its host opens the menu on any click and
// reports no clicks on the icon itself; a middle click ("secondary activation") stands in for
// the icon click. Tooltips are the indicator's title.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <fstream>

#include "shell/gtk/internal.h"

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

class IndicatorTray final : public TrayIcon {
 public:
  IndicatorTray(App& app, TraySpec spec, AppIndicator* indicator)
      : app_(app), spec_(std::move(spec)), indicator_(indicator) {}
  ~IndicatorTray() override { g_object_unref(indicator_); }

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
    if (!spec_.menu_on_left_click) attach_icon_click(menu);
  }

 private:
  // A hidden item, the target of the secondary activation, reports the icon click.
  void attach_icon_click(GtkWidget* menu) {
    GtkWidget* target = gtk_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), target);
    g_signal_connect(target, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                       auto* tray = static_cast<IndicatorTray*>(self);
                       if (tray->spec_.on_icon) {
                         tray->spec_.on_icon(tray->app_, {TrayIconEventKind::click,
                                                          MouseButton::left, ButtonState::up});
                       }
                     }),
                     this);
    app_indicator_set_secondary_activate_target(indicator_, target);
  }

  App& app_;
  TraySpec spec_;
  AppIndicator* indicator_;
};

// The indicator takes its icon from a file; it goes to the user's runtime folder.
std::expected<std::string, std::string> write_icon(const std::string& id, const Icon& icon) {
  auto dir =
      std::filesystem::path(g_get_user_runtime_dir()) / ("korvenal-" + std::to_string(getpid()));
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  auto path = dir / ("tray-" + id + ".png");
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(icon.png.data()),
            static_cast<std::streamsize>(icon.png.size()));
  if (!out) return std::unexpected("cannot write the tray icon to " + path.string());
  return path.string();
}

}  // namespace

std::shared_ptr<MenuItem> make_menu_item(App& app, std::string id, std::string text, bool enabled) {
  return std::make_shared<GtkMenuItemImpl>(app, std::move(id), text, enabled);
}

std::expected<std::shared_ptr<TrayIcon>, std::string> make_tray(App& app, TraySpec spec) {
  if (spec.icon.png.empty()) return std::unexpected("the tray needs an icon");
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
