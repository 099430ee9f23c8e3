// The program as it ships, with its connectivity check, IP service and operator's service on
// loopback servers of its own, so a connect and an e-mail sign-in work on a machine without the
// internet.
// - Each line on standard input is a script expression, evaluated in the page once it has loaded;
//   its awaited value is printed as one line: "page answer: {"ok":...}" (or {"error":...}).
// - The service prints each request it serves: "service: <method> <path>[ signed in]".
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "http_server/http_server.h"
#include "lib/account_commands.h"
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

// What the service hands out after the right code, and the only code it takes.
constexpr const char* kSession = "e2e-session-5b1f0c9a77";
constexpr const char* kCode = "123456";
// The account's subscription, served at "/sub" with an expiry: one server on a loopback address
// that is no placeholder, so the subscription takes it as a server.
constexpr const char* kAccountServer = "vless://u@127.0.0.2:9?security=tls&sni=e2e.test#E2E";
constexpr const char* kAccountUsage = "upload=0; download=0; total=0; expire=4070908800";

// Runs an expression in the page and reports its awaited value under a label.
constexpr const char* kReportScript = R"JS((async () => {
  const k = window.__KORVENAL__;
  let outcome;
  try { outcome = { ok: await (%s) }; }
  catch (e) { outcome = { error: String(e) }; }
  await k.invoke('e2e_report', { label: '%l', outcome });
})();)JS";

// Finds what a user would press: the innermost shown element whose text or label is the name,
// else the first shown match of a selector; its centre once scrolled into view.
constexpr const char* kPageHelpers = R"JS(window.__e2e = {
  find(name) {
    const shown = (e) => e.getClientRects().length > 0;
    const named = [...document.querySelectorAll('body *')].filter((e) => shown(e) &&
      (e.textContent.trim() === name || e.getAttribute('aria-label') === name));
    if (named.length > 0) return named[named.length - 1];
    const matches = [...document.querySelectorAll(name)].filter(shown);
    if (matches.length === 0) throw new Error('nothing shown is ' + name);
    return matches[0];
  },
  centre(name) {
    const element = this.find(name);
    element.scrollIntoView({ block: 'center' });
    const r = element.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  },
  shows(text) { return document.body.innerText.includes(text); },
};)JS";

std::string report_script(const std::string& label, const std::string& expression) {
  std::string script = kReportScript;
  script.replace(script.find("%s"), 2, expression);
  script.replace(script.find("%l"), 2, label);
  return script;
}

shell::gtk::PageWindow* main_page(shell::App& app) {
  return static_cast<shell::gtk::PageWindow*>(app.window("main"));
}

// Lines of standard input become page scripts, run on the main thread in their order.
void take_page_scripts(shell::App& app) {
  main_page(app)->evaluate(kPageHelpers);
  std::thread([&app] {
    std::string line;
    while (std::getline(std::cin, line)) {
      app.run_on_main_thread(
          [&app, script = report_script("page", line)] { main_page(app)->evaluate(script); });
    }
  }).detach();
}

test::Reply json_reply(int status, const nlohmann::json& body, test::Headers headers = {}) {
  headers.emplace_back("Content-Type", "application/json");
  return test::Reply{.status = status, .headers = std::move(headers), .body = body.dump()};
}

bool signed_in(const test::Request& request) {
  const auto cookie = test::header_of(request.headers, "cookie");
  return cookie && cookie->find(std::string("sid=") + kSession) != std::string::npos;
}

test::Reply verify_code(const test::Request& request) {
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || body.value("code", "") != kCode) {
    return json_reply(400, {{"detail", {{"code", "invalid_code"}}}});
  }
  return json_reply(200, {{"ok", true}},
                    {{"Set-Cookie", std::string("sid=") + kSession + "; Path=/; HttpOnly"}});
}

// An e-mail account with an active subscription at "/sub" of this service.
test::Reply account_answer(const test::Request& request) {
  const std::string& path = request.target;
  if (path == "/me") {
    return json_reply(200, {{"user", {{"telegram", nullptr}, {"emails", {"e2e@example.com"}}}},
                            {"trial", {{"days", 3}}},
                            {"subscription",
                             {{"status", "active"},
                              {"expiry_iso", "2099-01-01T00:00:00Z"},
                              {"devices_used", 1},
                              {"devices_total", 5}}}});
  }
  if (path == "/keys") {
    const auto host = test::header_of(request.headers, "host").value_or("127.0.0.1");
    return json_reply(
        200, {{"mode", "single"}, {"sub_url", "http://" + host + "/sub"}, {"devices", {}}});
  }
  if (path == "/shop") return json_reply(200, {{"tariffs", {{{"id", 1}, {"months", 1}, {"price", 299}}}}});
  if (path == "/auth/logout") return json_reply(200, {{"ok", true}});
  return json_reply(404, {{"detail", {{"code", "not_found"}}}});
}

test::Reply serve_account(const test::Request& request) {
  const bool known = signed_in(request);
  std::printf("service: %s %s%s\n", request.method.c_str(), request.target.c_str(),
              known ? " signed in" : "");
  std::fflush(stdout);
  if (request.target == "/auth/email/start") return json_reply(200, {{"ok", true}});
  if (request.target == "/auth/email/verify") return verify_code(request);
  if (request.target == "/sub") {
    return test::Reply{.headers = {{"subscription-userinfo", kAccountUsage}}, .body = kAccountServer};
  }
  if (!known) return json_reply(401, {{"detail", {{"code", "unauthorized"}}}});
  return account_answer(request);
}

std::string text_argument(const shell::Json& args, const char* name) {
  const auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// `api` and `logout` as the program runs them, against the loopback service.
asio::awaitable<void> answer_api(AppState& state, std::string base, shell::Invocation call) {
  std::optional<nlohmann::json> body;
  if (const auto it = call.args.find("body"); it != call.args.end() && !it->is_null()) body = *it;
  auto answer = co_await api_command(state, std::move(base), text_argument(call.args, "method"),
                                     text_argument(call.args, "path"), std::move(body));
  call.resolve(std::move(answer));
}

asio::awaitable<void> answer_logout(shell::App& app, AppState& state, std::string base,
                                    shell::Invocation call) {
  co_await logout_command(app, state, std::move(base));
  call.resolve(nullptr);
}

bool take_account_call(shell::App& app, shell::Invocation& call, const std::string& base) {
  auto& state = managed_app_state(app);
  if (call.command == "api") {
    asio::co_spawn(app.runtime(), answer_api(state, base, std::move(call)), asio::detached);
    return true;
  }
  if (call.command == "logout") {
    asio::co_spawn(app.runtime(), answer_logout(app, state, base, std::move(call)),
                   asio::detached);
    return true;
  }
  return false;
}

}  // namespace

int main() {
  test::HttpServer check{[](const test::Request&) { return test::Reply{.status = 204}; }};
  test::HttpServer ip_service{[](const test::Request&) {
    return test::Reply{.body = R"({"ip":"203.0.113.7","country":"NL"})"};
  }};
  test::HttpServer service{serve_account};
  const std::string service_base = service.url("");
  bool loaded = false;

  shell::Builder builder;
  builder.plugin(shell::SingleInstancePlugin{on_second_instance})
      .plugin(shell::AutostartPlugin{{"--minimized"}})
      .plugin(shell::DeepLinkPlugin{})
      .setup([&](shell::App& app) {
        auto status = setup_app(app, false);
        if (!status) return status;
        auto& state = managed_app_state(app);
        auto& options = state.connect_options;
        options.check_urls = {check.url("/generate_204")};
        options.ip_services = {ip_service.url("/json")};
        return status;
      })
      .on_window_event(on_window_event)
      .invoke_handler([&](shell::App& app, shell::Invocation& call) {
        if (call.command == "e2e_report") {
          std::printf("%s answer: %s\n", text_argument(call.args, "label").c_str(),
                      call.args["outcome"].dump().c_str());
          std::fflush(stdout);
          call.resolve(nullptr);
          return true;
        }
        if (take_account_call(app, call, service_base)) return true;
        const bool first_state = call.command == "get_state" && !loaded;
        const bool taken = invoke_handler(app, call);
        if (first_state) {
          loaded = true;
          take_page_scripts(app);
        }
        return taken;
      });
  auto context = shell::generate_context();
  if (!context) return 101;
  auto app = builder.build(std::move(*context));
  if (!app) return 101;
  const int code = app->release()->run(on_run_event);
  // Not fflush(nullptr): that waits for standard input, which the page scripts' reader holds.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
