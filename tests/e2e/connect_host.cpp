// The program as it ships, with its connectivity check and IP service on loopback servers of
// its own, so a connect works on a machine without the internet. With KORVENAL_E2E_CONNECT
// set, the page connects to that server id through the bridge as soon as it has loaded, and
// the host prints the answer as one line: "connect answer: ...".
#include <cstdio>
#include <cstdlib>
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

constexpr const char* kConnectScript = R"JS((async () => {
  const k = window.__KORVENAL__;
  let outcome;
  try { outcome = { ok: await k.invoke('connect', { location: '%s' }) }; }
  catch (e) { outcome = { error: String(e) }; }
  await k.invoke('e2e_report', outcome);
})();)JS";

std::string connect_script(const std::string& location) {
  std::string script = kConnectScript;
  script.replace(script.find("%s"), 2, location);
  return script;
}

const char* connect_location() {
  return std::getenv("KORVENAL_E2E_CONNECT");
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
  test::HttpServer check{[](const test::Request&) { return test::Reply{.status = 204}; }};
  test::HttpServer ip_service{[](const test::Request&) {
    return test::Reply{.body = R"({"ip":"203.0.113.7","country":"NL"})"};
  }};
  bool asked = false;

  shell::Builder builder;
  builder.plugin(shell::SingleInstancePlugin{on_second_instance})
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
          std::printf("connect answer: %s\n", call.args.dump().c_str());
          std::fflush(stdout);
          call.resolve(nullptr);
          return true;
        }
        const bool first_state = call.command == "get_state" && !asked;
        const bool taken = invoke_handler(app, call);
        if (first_state && connect_location() != nullptr) {
          asked = true;
          static_cast<shell::gtk::PageWindow*>(app.window("main"))
              ->evaluate(connect_script(connect_location()));
        }
        return taken;
      });
  auto context = shell::generate_context();
  if (!context) return 101;
  auto app = builder.build(std::move(*context));
  if (!app) return 101;
  const int code = app->release()->run(on_run_event);
  std::fflush(nullptr);
  std::_Exit(code);
}
