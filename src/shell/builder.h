// Building the shell: the packaged context (configuration, icon), the plug-ins in the order
// given, the hooks, and the running application whose event loop the process then runs.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/config.h"

namespace korvenal::shell {

// What the shell reads once at start; built on a thread of its own by the caller.
struct Context {
  Config config;
  Icon icon;  // the default window icon
};

std::expected<Context, std::string> generate_context();

using SetupHook = std::function<Status(App&)>;

class Application {
 public:
  virtual ~Application() = default;
  virtual App& app() = 0;
  // Runs the event loop until an exit or a restart is asked for; the handler sees the ready and
  // exit events. Returns the exit code.
  virtual int run(RunEventHandler on_run_event) = 0;
};

class Builder {
 public:
  Builder& plugin(Plugin plugin);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& invoke_handler(InvokeHandler handler);

  // Starts the plug-ins in order (a second instance hands its arguments over and the process
  // ends here with code 0), creates the windows and their pages.
  std::expected<std::unique_ptr<Application>, std::string> build(Context context);

  struct Parts {
    std::vector<Plugin> plugins;
    SetupHook setup;
    WindowEventHandler on_window_event;
    InvokeHandler invoke_handler;
  };

 private:
  Parts parts_;
};

// The toolkit's half of build().
std::expected<std::unique_ptr<Application>, std::string> build_application(Builder::Parts parts,
                                                                           Context context);

}  // namespace korvenal::shell
