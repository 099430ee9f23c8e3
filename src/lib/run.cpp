#include "lib/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "launcher/intent.h"
#include "launcher/system.h"
#include "launcher/task.h"
#include "lib/app_events.h"
#include "lib/dispatch.h"
#include "lib/launch_flags.h"
#include "lib/second_instance.h"
#include "lib/setup.h"
#include "lib/switches.h"
#include "shell/builder.h"
#include "shell/process.h"

namespace korvenal {
namespace {

// 8 MiB, used only for the thread that generates the context.
constexpr std::size_t kContextStack = std::size_t{8} * 1024 * 1024;
// "--wait" gives the instance that started this one time to end.
constexpr auto kWaitSwitchPause = std::chrono::milliseconds(1500);

[[noreturn]] void end_process(int code) {
  // _Exit runs no destructors or exit handlers, so buffered output is written out here first.
  std::fflush(nullptr);
  std::_Exit(code);
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  end_process(101);
}

// Renames the pending intent to the taken name and returns its kept arguments; nothing when
// there is no intent or no data folder.
std::vector<std::string> take_intent() {
  auto pending = launch_intent_path();
  auto taken = taken_intent_path();
  if (!pending || !taken) return {};
  std::error_code error;
  // The rename makes an intent usable once: the next start finds nothing under the pending name.
  std::filesystem::rename(*pending, *taken, error);
  if (error) return {};
  return read_intent_args(*taken);
}

shell::Context make_context() {
  std::expected<shell::Context, std::string> context = std::unexpected("not created");
  // The lambda writes to a local by reference, so run_on_thread must not return before the thread
  // is done.
  auto started = shell::run_on_thread(kContextStack, [&] { context = shell::generate_context(); });
  if (!started) fatal("cannot create the application context: " + started.error());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    end_process(101);
  }
  return std::move(*context);
}

}  // namespace

void run() {
  auto args = shell::original_args();

  switch (first_step(args, is_elevated())) {
    case FirstStep::register_task:
      end_process(register_elevated_task() ? 0 : 1);
    case FirstStep::hand_over:
      if (relaunch_via_task(hand_over_args(args))) end_process(0);
      break;
    case FirstStep::go_on:
      break;
  }
  if (takes_intent(args)) {
    // Before any thread starts: each inherits it.
    create_files_as_invoking_user();
    auto kept = take_intent();
    args.insert(args.end(), kept.begin(), kept.end());
  }

  auto switches = read_switches(args);
  if (switches.wait) std::this_thread::sleep_for(kWaitSwitchPause);
  auto_connect.store(switches.auto_connect);
  pending_link.set(switches.pending_link);

  shell::Builder builder;
  builder.plugin(shell::SingleInstancePlugin{on_second_instance})
      .plugin(shell::UpdaterPlugin{})
      .plugin(shell::AutostartPlugin{{"--minimized"}})
      .plugin(shell::DeepLinkPlugin{})
      .plugin(shell::OpenerPlugin{})
      .setup([minimized = switches.start_minimized](shell::App& app) {
        return setup_app(app, minimized);
      })
      .on_window_event(on_window_event)
      .invoke_handler(invoke_handler);

  auto app = builder.build(make_context());
  if (!app) fatal("error while building Korvenal: " + app.error());
  // The application is not torn down: the process ends with the loop's code right here.
  end_process(app->release()->run(on_run_event));
}

}  // namespace korvenal
