// start_core with the stand-in core, from the configuration built to the HTTP port answering.
// The 100 ms pause of the readiness loop sets the floor for a core that needs a moment to bind.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/process.h"

namespace {

using namespace korvenal;

void StartStandInCore(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() /
                    ("korvenal-bench-" + std::to_string(std::random_device{}()));
  const CorePaths paths{KORVENAL_STANDIN_CORE, root / "assets", root / "data"};
  Server server;
  server.id = "s0";
  server.config = {{"outbounds", {{{"tag", "proxy"}, {"protocol", "vless"}}}}};
  for (auto _ : state) {
    auto core = start_core(paths, server, {});
    state.PauseTiming();
    if (!core) {
      state.SkipWithError(core.error().c_str());
      break;
    }
    stop_core(std::move(*core));
    state.ResumeTiming();
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(StartStandInCore)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
