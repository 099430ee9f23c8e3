// What an update costs once its bytes have arrived: the signature check in both forms and
// unpacking the package beside the program, for a package of the size given as the argument.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "update/minisign.h"
#include "update/linux/package.h"
#include "update_kit.h"

namespace {

using namespace korvenal;

// The fixed seed gives the same bytes for a given size on every run; each byte is the low eight
// bits of one 64-bit draw.
std::string random_bytes(std::size_t size) {
  std::mt19937_64 random(11);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Signing and parsing happen before the loop, so just the check is timed. A key or signature that
// fails to parse throws from value().
void verify(benchmark::State& state, bool legacy) {
  const auto& keys = testing::trusted_keys();
  const auto bytes = random_bytes(static_cast<std::size_t>(state.range(0)));
  const auto key = update::parse_minisign_key_file(keys.public_key_file()).value();
  const auto signature = update::parse_minisign_signature(keys.sign(bytes, legacy)).value();
  for (auto _ : state) benchmark::DoNotOptimize(update::verify_minisign(key, signature, bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_VerifyPrehashed(benchmark::State& state) {
  verify(state, false);
}
void BM_VerifyLegacy(benchmark::State& state) {
  verify(state, true);
}

void BM_UnpackPackage(benchmark::State& state) {
  // The argument is the unpacked total: 64 MiB splits into eight files of 8,388,608 bytes. A size
  // that isn't a multiple of eight would be rounded down here yet counted in full by
  // SetBytesProcessed.
  const auto file_size = static_cast<std::size_t>(state.range(0)) / 8;
  std::vector<testing::ZipEntry> entries;
  for (int i = 0; i < 8; ++i) {
    // Each call seeds its generator anew, so the eight files have the same contents.
    entries.push_back({"core/file" + std::to_string(i), random_bytes(file_size), 0100755});
  }
  const auto zip = testing::make_zip(entries);
  testing::TempDir dir;
  int round = 0;
  for (auto _ : state) {
    // With a new folder per round, unpacking meets no files from the round before; making it is
    // timed, removing it is not.
    const auto folder = dir.path() / std::to_string(round++);
    std::filesystem::create_directory(folder);
    if (!update::unpack_zip(zip, folder)) state.SkipWithError("unpack failed");
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_VerifyPrehashed)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyLegacy)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackPackage)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
