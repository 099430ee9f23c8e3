/*
 * Gathers the plug-ins and hooks, then passes them on to the toolkit's build_application. build()
 * moves the gathered parts out, so a builder serves for one build.
 */
#include "shell/builder.h"

#include "shell/asset_table.h"

namespace korvenal::shell {

Builder& Builder::plugin(Plugin plugin) {
  parts_.plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  // A second call replaces the hook, whereas plug-ins add up.
  parts_.setup = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_.on_window_event = std::move(handler);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_.invoke_handler = std::move(handler);
  return *this;
}

std::expected<std::unique_ptr<Application>, std::string> Builder::build(Context context) {
  return build_application(std::move(parts_), std::move(context));
}

std::expected<Context, std::string> generate_context() {
  auto config = packaged_config();
  if (!config) return std::unexpected(config.error());
  for (const auto& window : config->windows) {
    // Window urls carry no leading slash but asset paths do: "index.html" is looked up as
    // "/index.html". Checking here turns a missing page into a start error before any window
    // exists.
    if (!find_asset(frontend_assets(), "/" + window.url)) {
      return std::unexpected("the page " + window.url + " is not in the embedded front end");
    }
  }
  const AssetEntry* icon = find_asset(resource_assets(), "/icons/32x32.png");
  if (!icon) return std::unexpected("the program icon is missing");
  auto png = unpack(*icon);
  if (!png) return std::unexpected(png.error());
  return Context{std::move(*config), Icon{{png->begin(), png->end()}}};
}

}  // namespace korvenal::shell
