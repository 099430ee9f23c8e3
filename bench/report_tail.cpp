// The diagnostic report with a 100 MB "app.log" and a 1 MB "xray.log": the tails are read from
// the ends of the files, so the time should not grow with the logs' size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/process.h"
#include "lib/report_commands.h"
#include "util/app_log.h"

namespace {

using namespace korvenal;

// A system proxy that answers at once, so the figure is the report's own work.
class FixedProxy final : public SystemProxyBackend {
 public:
  std::expected<void, std::string> set_connection_proxy(const RasEntryName*, std::uint32_t,
                                                        std::optional<std::string_view>) override {
    return {};
  }
  std::vector<RasEntryName> ras_entry_names() override { return {}; }
  void announce(std::uint32_t) override {}
  std::optional<SystemProxySetting> query_lan_proxy() override {
    return SystemProxySetting{kProxyTypeDirect, ""};
  }
  std::expected<SavedProxyState, std::string> capture_proxy() override { return SavedProxyState{}; }
  std::expected<void, std::string> write_back(const SavedProxyState&) override { return {}; }
};

void write_log(const std::filesystem::path& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  const std::string line = "1766750000000 connected s3 port=50123 1234ms sysproxy: ok\n";
  for (std::size_t written = 0; written < bytes; written += line.size()) out << line;
}

void ReportWithLargeAppLog(benchmark::State& bench) {
  const auto root = std::filesystem::temp_directory_path() /
                    ("korvenal-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(root);
  write_log(root / kAppLogFileName, 100u << 20);
  write_log(root / kCoreLogFileName, 1u << 20);
  AppState state;
  state.data_dir = root;
  state.core_paths.core_exe = root / kCoreExecutableName;
  FixedProxy proxy;
  for (auto _ : bench) benchmark::DoNotOptimize(report(state, proxy));
  std::filesystem::remove_all(root);
}
BENCHMARK(ReportWithLargeAppLog)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
