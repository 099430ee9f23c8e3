// The program as it ships, with its connectivity check and IP service on loopback servers of
// its own, so a connect works on a machine without the internet. Driven by its environment:
//   KORVENAL_E2E_CONNECT=<server id>  the page connects to it through the bridge as soon as it
//                                     has loaded; the host prints "connect answer: ...".
//   KORVENAL_E2E_INSTALL_UPDATE=1     then the page asks for install_update; an answer (none
//                                     comes when the program restarts) as "install_update
//                                     answer: ...".
//   KORVENAL_E2E_UPDATE_ENDPOINT, KORVENAL_E2E_UPDATE_KEY  the updater's manifest URL and
//                                     public key instead of the build's.
//   KORVENAL_E2E_KEY                  the stored key (a subscription URL) instead of one link.
// The two page actions are taken out of the environment at start, so that a restart of the
// program does not repeat them; the updater's settings stay for the restarted program.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "http_server/http_server.h"
#include "lib/app_events.h"
#include "lib/dispatch.h"
#include "lib/second_instance.h"
#include "lib/setup.h"
#include "shell/builder.h"
#include "shell/gtk/internal.h"
#include "shell/process.h"
#include "state/app_state.h"

namespace {

using namespace korvenal;

constexpr const char* kPageScript = R"JS((async () => {
  const k = window.__KORVENAL__;
  const step = async (name, call) => {
    let outcome;
    try { outcome = { ok: await call() }; }
    catch (e) { outcome = { error: String(e) }; }
    await k.invoke('e2e_report', { step: name, outcome });
  };
  await step('connect', () => k.invoke('connect', { location: '%s' }));
  if (%u) await step('install_update', () => k.invoke('install_update'));
})();)JS";

struct PageActions {
  std::string connect_to;
  bool install_update = false;
};

std::optional<std::string> take_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string taken = value;
  unsetenv(name);
  return taken;
}

std::optional<PageActions> take_page_actions() {
  auto connect_to = take_env("KORVENAL_E2E_CONNECT");
  const bool install_update = take_env("KORVENAL_E2E_INSTALL_UPDATE").has_value();
  if (!connect_to) return std::nullopt;
  return PageActions{*connect_to, install_update};
}

std::string page_script(const PageActions& actions) {
  std::string script = kPageScript;
  script.replace(script.find("%s"), 2, actions.connect_to);
  script.replace(script.find("%u"), 2, actions.install_update ? "true" : "false");
  return script;
}

void point_updater(shell::Config& config) {
  if (const char* endpoint = std::getenv("KORVENAL_E2E_UPDATE_ENDPOINT")) {
    config.update_endpoints = {endpoint};
  }
  if (const char* key = std::getenv("KORVENAL_E2E_UPDATE_KEY")) config.updater_public_key = key;
}

// The stored key: a stand-in subscription server's address when the script names one.
std::string stored_key() {
  const char* key = std::getenv("KORVENAL_E2E_KEY");
  return key ? key : "vless://u@127.0.0.1:9#Loopback";
}

// One server, "s0", for the stand-in core beside this program.
void subscribe_once(AppState& state) {
  const bool added = state.profile.with([](Profile& profile) {
    if (profile.sub) return false;
    Server server;
    server.id = "s0";
    server.name = "Loopback";
    server.host = "127.0.0.1";
    server.port = 9;
    server.protocol = "vless";
    server.config = {{"outbounds", {{{"tag", "proxy"}, {"protocol", "vless"}}}}};
    profile.sub = SubInfo{};
    profile.sub->servers = {server};
    profile.key = stored_key();
    profile.source = "key";
    return true;
  });
  if (added) save_profile(state);
}

}  // namespace

int main() {
  const auto actions = take_page_actions();
  test::HttpServer check{[](const test::Request&) { return test::Reply{.status = 204}; }};
  test::HttpServer ip_service{[](const test::Request&) {
    return test::Reply{.body = R"({"ip":"203.0.113.7","country":"NL"})"};
  }};
  bool asked = false;

  shell::Builder builder;
  builder.plugin(shell::SingleInstancePlugin{on_second_instance})
      .plugin(shell::UpdaterPlugin{})
      .plugin(shell::AutostartPlugin{{"--minimized"}})
      .plugin(shell::DeepLinkPlugin{})
      .setup([&](shell::App& app) {
        auto status = setup_app(app, false);
        if (!status) return status;
        auto& state = managed_app_state(app);
        subscribe_once(state);
        auto& options = state.connect_options;
        options.check_urls = {check.url("/generate_204")};
        options.ip_services = {ip_service.url("/json")};
        return status;
      })
      .on_window_event(on_window_event)
      .invoke_handler([&](shell::App& app, shell::Invocation& call) {
        if (call.command == "e2e_report") {
          std::printf("%s answer: %s\n", call.args.value("step", "").c_str(),
                      call.args["outcome"].dump().c_str());
          std::fflush(stdout);
          call.resolve(nullptr);
          return true;
        }
        const bool first_state = call.command == "get_state" && !asked;
        const bool taken = invoke_handler(app, call);
        if (first_state && actions) {
          asked = true;
          static_cast<shell::gtk::PageWindow*>(app.window("main"))->evaluate(page_script(*actions));
        }
        return taken;
      });
  auto context = shell::generate_context();
  if (!context) return 101;
  point_updater(context->config);
  auto app = builder.build(std::move(*context));
  if (!app) return 101;
  const int code = app->release()->run(on_run_event);
  std::fflush(nullptr);
  std::_Exit(code);
}
