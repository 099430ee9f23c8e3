// The window and its web view: the embedded page under our own URL scheme, the bridge script
// injected before the page's scripts, and a web view that never leaves our origin.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "os/xdg.h"
#include "shell/asset_table.h"
#include "shell/gtk/internal.h"
#include "shell/page_bridge.h"
#include "shell/page_ground.h"
#include "shell/permissions.h"

namespace korvenal::shell::gtk {
namespace {

// The page's bridge posts to this name. The signal detail "script-message-received::korvenal"
// below spells it out again, so both have to change together.
constexpr const char* kChannel = "korvenal";

// Answers a request for the page's files, on the scheme make_context registers. Each way out
// finishes the request once, with either an error or a response.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  // The host counts as well as the path: a request for another host ends in the same "not found"
  // as a missing file. g_strcmp0 also copes with a URI that has no host.
  bool ours = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
  if (uri) g_uri_unref(uri);
  const AssetEntry* entry = ours ? find_asset(frontend_assets(), path) : nullptr;
  auto body = entry ? unpack(*entry) : std::unexpected(std::string("not found"));
  if (!body) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: %s", path.c_str(), body.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto size = body->size();
  // g_bytes_new copies the data, because body is gone when this function returns while WebKit may
  // still be reading the stream.
  GBytes* bytes = g_bytes_new(body->data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime_type(path)).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The page's site data (its localStorage) persists in the user's state folder, apart from the
// data folder; WebKit's cache goes to the cache folder. WebKit's defaults stand in for a
// folder the user has none of.
std::string site_folder(os::XdgDir kind, const std::string& identifier) {
  auto base = os::xdg_dir(kind);
  return base ? (*base / identifier).string() : std::string();
}

// The result points into the argument, so the string has to outlive its use; make_context keeps
// both folders in locals for that reason. Null makes WebKit use its own default.
const char* or_default(const std::string& folder) {
  return folder.empty() ? nullptr : folder.c_str();
}

// The caller owns the returned reference. The environment variable is set before the context
// exists, since WebKit's processes inherit the environment when they are launched.
WebKitWebContext* make_context(const App& app) {
  // WebKit's watch on the system's free memory wakes its processes every few seconds to measure
  // themselves; for one small page that lives hidden in the tray, that polling is most of what
  // an idle program costs. A value the user set stands.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  std::string data = site_folder(os::XdgDir::state, app.identifier());
  std::string cache = site_folder(os::XdgDir::cache, app.identifier());
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", or_default(data), "base-cache-directory", or_default(cache), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

// The message handler keeps the bare address of the window, so the PageWindow has to stay where it
// is for as long as the view can deliver messages.
WebKitUserContentManager* make_content_manager(PageWindow& window) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // "text" is the parameter of the script's own post function, so this expression only works at
  // the place where page_bridge_script inserts it.
  std::string script = page_bridge_script(std::string("window.webkit.messageHandlers.") + kChannel +
                                          ".postMessage(text)");
  // The bridge is injected only into pages of our origin, and only into the top frame, so an
  // embedded frame gets no way to call in. The null ends the list.
  std::string allow = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
  // Connected before the channel is registered, so that no message can arrive while nobody
  // listens.
  g_signal_connect(
      manager, "script-message-received::korvenal",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // The bridge posts the text of JSON.stringify, so anything but a string is dropped.
        // Without this test jsc_value_to_string would turn any value into text.
        if (!jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        auto* page = static_cast<PageWindow*>(self);
        page->app().on_page_message(*page, text);
        g_free(text);
      }),
      &window);
  webkit_user_content_manager_register_script_message_handler(manager, kChannel);
  return manager;
}

// Links away from the page open in the browser when the opener's rules allow them; the web
// view itself never navigates anywhere but our own origin.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer self) {
  // Has to come before the cast below, as a response decision is no navigation decision. FALSE
  // leaves it to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  // A request for a new window fails this test even when it points at our own origin, so no second
  // web view opens for it; it is treated like a link away from the page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && origin_of(url) == kAppOrigin) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  auto* page = static_cast<PageWindow*>(self);
  // A navigation the page's script starts without a click or key press is dropped here and never
  // reaches the browser.
  bool by_user = webkit_navigation_action_is_user_gesture(action);
  if (by_user && url_allowed(page->app().config().permissions.url_patterns, url)) {
    // Without an opener the link does nothing, and a failed open is ignored: the signal only tells
    // WebKit that the decision has been made.
    if (auto* opener = page->app().opener()) (void)opener->open_url(url);
  }
  return TRUE;
}

// The handler needs its own id to disconnect itself, but the id is known only after the connect
// call returns. It therefore lives on the heap, and the destroy callback frees it with the
// connection.
void log_first_paint(GtkWidget* view) {
  auto* id = new gulong(0);
  *id = g_signal_connect_data(
      view, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
        // Draws made while the page is still loading show little more than the ground, so they are
        // passed over until progress reaches 1.0.
        if (webkit_web_view_get_estimated_load_progress(WEBKIT_WEB_VIEW(widget)) >= 1.0) {
          g_debug("first paint at %.1f ms", ms_since_start());
          // Disconnecting lets the destroy callback free the id, so data must not be used after
          // this line.
          g_signal_handler_disconnect(widget, *static_cast<gulong*>(data));
        }
        return FALSE;
      }),
      id, +[](gpointer data, GClosure*) { delete static_cast<gulong*>(data); }, G_CONNECT_AFTER);
}

// Fire and forget: with no callback given, the script's result and any exception it throws go
// unnoticed here.
void run_script(GtkWidget* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Returns a reference the caller has to drop, or null when the bytes do not decode as a PNG.
GdkPixbuf* pixbuf_of(const Icon& icon) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf, so without a reference of our own it would go away with the
    // loader below.
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

void connect_window_signals(PageWindow& page) {
  GtkWidget* window = page.widget();
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* p = static_cast<PageWindow*>(self);
                     // TRUE stops GTK from destroying the window; FALSE lets the close go ahead.
                     return p->app().on_close_requested(*p);
                   }),
                   &page);
  // Serves both gaining and losing focus and does not pass on which one it was. FALSE lets GTK's
  // own focus handling run.
  auto focus = +[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
    auto* p = static_cast<PageWindow*>(self);
    p->app().on_focus_changed(*p);
    return FALSE;
  };
  g_signal_connect(window, "focus-in-event", G_CALLBACK(focus), &page);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(focus), &page);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     g_debug("window shown at %.1f ms", ms_since_start());
                     return FALSE;
                   }),
                   nullptr);
}

// Every function but maximize, listed one by one, as not every window manager reads the
// "all but" form.
void forbid_maximize(GtkWidget* window) {
  // The functions are set on the GdkWindow, which exists only once the widget is realized. The
  // signal thus has to be connected before the window is first shown.
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     gdk_window_set_functions(gtk_widget_get_window(w),
                                              GdkWMFunction(GDK_FUNC_RESIZE | GDK_FUNC_MOVE |
                                                            GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
                   }),
                   nullptr);
}

}  // namespace

// Builds the window and its view but loads nothing; the page comes with load(). The context and
// content manager have to exist before the view, and the signals are connected before the window
// can appear.
PageWindow::PageWindow(ShellApp& app, const WindowConfig& config, const Icon& icon)
    : app_(app), label_(config.label), title_(config.title), page_(config.url) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Our own reference keeps window_ pointing at a live object even if GTK destroys the window
  // after a close; the destructor gives it back.
  g_object_ref_sink(window_);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_default_size(w, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  // Only the minimum size is read from the hints, as the mask names nothing else; the zeroed
  // fields set no limits.
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(w, config.decorations);
  if (config.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (!config.maximizable) forbid_maximize(window_);
  if (GdkPixbuf* pixbuf = pixbuf_of(icon)) {
    gtk_window_set_icon(w, pixbuf);
    g_object_unref(pixbuf);
  }

  WebKitWebContext* context = make_context(app);
  WebKitUserContentManager* content = make_content_manager(*this);
  // Both properties can only be set at construction, hence g_object_new rather than setters. The
  // view takes its own references, so ours are dropped right after.
  view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                  "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view_));
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page pastes a key and copies the report.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // A small window that spends most of its life hidden draws well enough in software, and
  // without accelerated compositing the page's process keeps no GL surfaces.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page's own dark ground until it paints, so a window shown early does not flash white.
  GdkRGBA ground{((kPageGround >> 16) & 0xff) / 255.0, ((kPageGround >> 8) & 0xff) / 255.0,
                 (kPageGround & 0xff) / 255.0, 1.0};
  // Each byte of the 0xRRGGBB value is divided by 255: 0x336699, for example, would give 0.2, 0.4
  // and 0.6.
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &ground);
  // Connected before load() can run, so the very first navigation is checked too.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), this);
  log_first_paint(view_);
  // The container takes over the view's floating reference, so view_ is borrowed: it goes with the
  // window and is not released separately.
  gtk_container_add(GTK_CONTAINER(window_), view_);
  gtk_widget_show(view_);
  connect_window_signals(*this);
  // Shown last, so that the map handler and the page's ground are in place for the first
  // appearance.
  if (config.visible) gtk_widget_show(window_);
}

PageWindow::~PageWindow() {
  // Destroying comes first: GTK holds its own reference to a toplevel window, so dropping ours
  // alone would leave it open.
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void PageWindow::load() {
  // An empty page_ gives a URL ending in "/", which serve_asset answers with /index.html.
  std::string url = std::string(kAppOrigin) + "/" + page_;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
}

std::string PageWindow::origin() const {
  // The view has no URI before its first load, so null is turned into an empty string.
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
  return origin_of(uri ? uri : "");
}

Status PageWindow::show() {
  gtk_widget_show(window_);
  return {};
}

Status PageWindow::hide() {
  gtk_widget_hide(window_);
  return {};
}

Status PageWindow::minimize() {
  gtk_window_iconify(GTK_WINDOW(window_));
  return {};
}

Status PageWindow::unminimize() {
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Status PageWindow::set_focus() {
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

Status PageWindow::start_dragging() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // There is no GdkWindow to drag until the window has been realized.
  if (!gdk) return std::unexpected("the window is not shown");
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  int x = 0, y = 0;
  // The request comes from the page as a message, without a mouse event, so the pointer is asked
  // for its place. These are root window coordinates, as the move drag expects.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, x, y,
                             gtk_get_current_event_time());
  return {};
}

bool PageWindow::is_visible() const {
  // Reads the flag that show and hide set, so a minimized window still counts as visible.
  return gtk_widget_get_visible(window_);
}

bool PageWindow::is_focused() const {
  return gtk_window_is_active(GTK_WINDOW(window_));
}

bool PageWindow::is_minimized() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // A window not yet realized has no state to read and counts as not minimized.
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

void PageWindow::evaluate(const std::string& script) {
  run_script(view_, script);
}

// Settles the promise that the bridge's invoke stored under this id.
void PageWindow::resolve(std::uint64_t id, bool ok, const Answer& value) {
  run_script(view_, resolve_script(id, ok, value));
}

void PageWindow::dispatch(std::string_view event, const Json& payload) {
  run_script(view_, dispatch_script(event, payload));
}

}  // namespace korvenal::shell::gtk
