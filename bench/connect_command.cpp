// The connect command to its answer (teardown, flow, after-connect step, monitor start) with
// the stand-in core and a loopback check, against its slow parts measured alone: the core's
// start until its port answers plus one probe through it, and the system proxy set and read
// back. The difference is what the command itself adds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <random>

#include "connect/teardown.h"
#include "core/probe.h"
#include "core/process.h"
#include "fake_app.h"
#include "http_server/http_server.h"
#include "lib/connect_commands.h"
#include "state/tray.h"
#include "sysproxy/system_proxy.h"

namespace {

using namespace korvenal;

struct World {
  World() {
    std::filesystem::create_directories(root / "assets");
    std::filesystem::create_directories(root / "data");
    state->data_dir = root / "data";
    state->core_paths = {KORVENAL_STANDIN_CORE, root / "assets", root / "data"};
    state->connect_options.check_urls = {check.url("/generate_204")};
    state->connect_options.ip_services = {ip_service.url("/json")};
    state->connect_options.monitor_tick = std::chrono::milliseconds(50);
    Server server;
    server.id = "s0";
    server.name = "Bench";
    server.host = "127.0.0.1";
    server.port = 9;
    server.config = {{"outbounds", {{{"tag", "proxy"}, {"protocol", "vless"}}}}};
    state->profile.with([&](Profile& profile) {
      profile.sub = SubInfo{};
      profile.sub->servers = {server};
    });
    app.manage(state);
    auto toggle = *app.create_menu_item("toggle", "Подключить", true);
    auto status = *app.create_menu_item("status", "○ Не защищено", false);
    app.manage(std::make_shared<TrayMenuState>(TrayMenuState{toggle, status}));
  }
  ~World() {
    teardown_connection(app, *state);
    std::filesystem::remove_all(root);
  }

  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("korvenal-bench-" + std::to_string(std::random_device{}()));
  test::HttpServer check{[](const test::Request&) { return test::Reply{.status = 204}; }};
  test::HttpServer ip_service{[](const test::Request&) {
    return test::Reply{.body = R"({"ip":"203.0.113.7","country":"NL"})"};
  }};
  testing::FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

void ConnectCommand(benchmark::State& bench) {
  World world;
  for (auto _ : bench) {
    auto answer = asio::co_spawn(world.app.runtime(),
                                 connect_command(world.app, *world.state, "s0"), asio::use_future)
                      .get();
    bench.PauseTiming();
    if (!answer) {
      bench.SkipWithError(answer.error().c_str());
      break;
    }
    teardown_connection(world.app, *world.state);
    bench.ResumeTiming();
  }
}

void CoreReadyPlusProbe(benchmark::State& bench) {
  World world;
  Server server = world.state->profile.copy().sub->servers.front();
  for (auto _ : bench) {
    auto core = start_core(world.state->core_paths, server, {});
    if (!core) {
      bench.SkipWithError(core.error().c_str());
      break;
    }
    auto probe = asio::co_spawn(world.app.runtime(),
                                probe_connectivity(std::chrono::milliseconds(0), core->http_port,
                                                   world.state->connect_options.check_urls),
                                asio::use_future)
                     .get();
    bench.PauseTiming();
    if (!probe) bench.SkipWithError(probe.error().c_str());
    stop_core(std::move(*core));
    bench.ResumeTiming();
  }
}

// The proxy-mode step that the command adds on top of the parts: set and read back.
void SystemProxySetAndReadBack(benchmark::State& bench) {
  const auto users = capture_system_proxy();
  if (!users) bench.SkipWithError(users.error().c_str());
  for (auto _ : bench) {
    const auto applied = apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "127.0.0.1:9");
    benchmark::DoNotOptimize(query_system_proxy());
    bench.PauseTiming();
    if (!applied) bench.SkipWithError(applied.error().c_str());
    if (users) (void)restore_system_proxy(*users);
    bench.ResumeTiming();
  }
}

// Each run is one whole connect; its spread matters more than a mean of many.
void one_connect_per_run(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1)
      ->Repetitions(15)
      ->ReportAggregatesOnly(true);
}

BENCHMARK(ConnectCommand)->Apply(one_connect_per_run);
BENCHMARK(CoreReadyPlusProbe)->Apply(one_connect_per_run);
BENCHMARK(SystemProxySetAndReadBack)->Apply(one_connect_per_run);

}  // namespace

// The connect sets the system proxy: keep it in a private keyfile store, never the desktop's.
int main(int argc, char** argv) {
  const auto home = std::filesystem::temp_directory_path() /
                    ("korvenal-bench-home-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(home / "config");
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(home);
}
