// Latency tests of 1,000 loopback servers at once: a quarter refusing, a quarter black-holed
// (they run into the 2 s deadline) and half listening. Reports the wall time and the peak
// thread count and memory of the process; the goal is 2 s plus a few milliseconds, with no
// thread per server.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <deque>
#include <string>
#include <thread>

#include "core/ping.h"
#include "core/process.h"
#include "http_server/http_server.h"
#include "process_status.h"

namespace {

using namespace korvenal;
using asio::ip::tcp;
using bench::status_field;

// Listeners that take every connection on one thread and drop it.
class Listeners {
 public:
  explicit Listeners(int count) {
    for (int i = 0; i < count; ++i) {
      auto& acceptor =
          acceptors_.emplace_back(context_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
      acceptor.listen(4096);
      accept(acceptor);
    }
    thread_ = std::thread([this] { context_.run(); });
  }
  ~Listeners() {
    context_.stop();
    thread_.join();
  }
  std::uint16_t port(std::size_t i) const {
    return acceptors_[i % acceptors_.size()].local_endpoint().port();
  }

 private:
  void accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](const asio::error_code& error, tcp::socket) {
      if (!error) accept(acceptor);
    });
  }

  asio::io_context context_;
  std::deque<tcp::acceptor> acceptors_;
  std::thread thread_;
};

void PingThousandServers(benchmark::State& state) {
  Listeners listening(8);
  test::FullBacklog black_hole;
  const auto refused = free_local_port().value();
  std::vector<Server> servers(1000);
  for (std::size_t i = 0; i < servers.size(); ++i) {
    servers[i].id = "s" + std::to_string(i);
    servers[i].host = "127.0.0.1";
    servers[i].port = i % 4 == 0 ? refused : i % 4 == 1 ? black_hole.port() : listening.port(i);
  }
  asio::thread_pool pool(4);
  std::atomic<bool> sampling{true};
  std::atomic<long> peak_threads{0};
  std::thread sampler([&] {
    while (sampling) {
      peak_threads = std::max(peak_threads.load(), status_field("Threads") - 1);  // not the sampler
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::size_t answered = 0;
  for (auto _ : state) {
    const auto results = asio::co_spawn(pool, ping_servers(servers), asio::use_future).get();
    answered = 0;
    for (const auto& result : results) answered += result.ms.has_value();
  }
  sampling = false;
  sampler.join();
  state.counters["answered"] = static_cast<double>(answered);
  state.counters["peak_threads"] = static_cast<double>(peak_threads.load());
  state.counters["peak_rss_kib"] = static_cast<double>(status_field("VmHWM"));
}
BENCHMARK(PingThousandServers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
