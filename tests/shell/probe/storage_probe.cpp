// Runs the shell with the real page once and reports one local-storage entry of the page:
//   korvenal_storage_probe write <value>   stores the value, then prints what the page reads back
//   korvenal_storage_probe read            prints the stored value ("null" when there is none)
// The caller provides the display and the user's folders; exit code 0 once the page answered.
#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "shell/builder.h"
#include "shell/gtk/internal.h"

namespace {

using namespace korvenal::shell;

constexpr const char* kKey = "korvenal.pendingEmail";

std::string page_script(const std::string& mode, const std::string& value) {
  std::string script = "(async () => {";
  if (mode == "write") {
    script += "localStorage.setItem(" + Json(kKey).dump() + ", " + Json(value).dump() + ");";
  }
  script += "await window.__KORVENAL__.invoke('report', { value: localStorage.getItem(" +
            Json(kKey).dump() + ") });})();";
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!(mode == "read" || (mode == "write" && argc > 2))) {
    std::fprintf(stderr, "usage: %s write <value> | read\n", argv[0]);
    return 2;
  }
  const std::string script = page_script(mode, mode == "write" ? argv[2] : "");
  auto context = generate_context();
  if (!context) return 4;
  std::atomic<bool> answered{false};
  Builder builder;
  builder
      .setup([&](App& app) {
        // A guard against a page that never answers.
        asio::post(app.runtime(), [&app, &answered] {
          for (int i = 0; i < 300 && !answered; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          if (!answered) (void)app.exit(3);
        });
        return Status{};
      })
      .invoke_handler([&](App& app, Invocation& call) {
        if (call.command == "get_state") {
          call.resolve(Json::object());
          static_cast<gtk::PageWindow*>(app.window("main"))->evaluate(script);
        } else if (call.command == "report") {
          std::printf("%s\n", call.args["value"].dump().c_str());
          std::fflush(stdout);
          answered = true;
          call.resolve(nullptr);
          (void)app.exit(0);
        } else {
          return false;
        }
        return true;
      });
  auto app = builder.build(std::move(*context));
  if (!app) return 5;
  return (*app)->run({});
}
