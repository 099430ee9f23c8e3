// One listing of the running programs over this machine's processes plus 200 started for the
// run (copies of one program under 100 names, two copies each): the time per listing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "apps/apps.h"
#include "apps/process_list.h"
#include "os/process.h"

namespace {

namespace fs = std::filesystem;
using namespace korvenal;

class Copies {
 public:
  // Setup failures differ: a folder or file copy that fails throws, while a child that doesn't
  // start is left out, so children_ can hold fewer than 200.
  Copies()
      : dir_(fs::temp_directory_path() /
             ("korvenal-apps-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(dir_);
    auto out = os::create_output_file(dir_ / "out.log");
    for (int i = 0; i < 100; ++i) {
      const auto image = dir_ / ("copy-" + std::to_string(i));
      fs::copy_file("/bin/sleep", image);
      for (int copy = 0; copy < 2; ++copy) {
        // The argument of sleep is in seconds, so a copy lives ten minutes unless ended sooner; a
        // longer run would lose its load part-way.
        auto child = os::spawn_process({image, {"600"}, {}}, *out, *out);
        if (child) children_.push_back(std::move(*child));
      }
    }
  }
  ~Copies() {
    // The children are ended and waited for before the folder holding their executables is
    // removed.
    for (auto& child : children_) {
      child.terminate();
      child.wait();
    }
    fs::remove_all(dir_);
  }

 private:
  fs::path dir_;
  std::vector<os::Process> children_;
};

void BM_RunningApps(benchmark::State& state) {
  const Copies copies;
  std::size_t listed = 0;
  for (auto _ : state) {
    auto apps = running_apps();
    listed = apps.size();
    benchmark::DoNotOptimize(apps);
  }
  // Both counters are set after the loop, so this extra scan isn't in the time per listing.
  state.counters["processes"] = static_cast<double>(running_image_paths().size());
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_RunningApps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
