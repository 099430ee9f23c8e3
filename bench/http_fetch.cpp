// The HTTP client on the runtime: 1,000 loopback requests at once on four threads, a quarter of
// them to a server that never answers (they run into a 1 s time-out), with the wall time and the
// peak thread count and memory of the process; and the probe against a loopback 204 server
// beside the same exchange over a bare socket, whose difference is the client's overhead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/probe.h"
#include "net/http.h"
#include "process_status.h"

namespace {

using namespace korvenal;
using asio::ip::tcp;
using bench::status_field;
using namespace std::chrono_literals;

constexpr std::string_view kNoContent = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

// Two loopback listeners on one thread: one answers every request head with 204 and closes,
// the other takes connections and never says a word.
class Peers {
 public:
  Peers() {
    for (auto* acceptor : {&answering_, &silent_}) {
      acceptor->open(tcp::v4());
      acceptor->set_option(tcp::acceptor::reuse_address(true));
      acceptor->bind({asio::ip::address_v4::loopback(), 0});
      acceptor->listen(4096);
    }
    accept_answering();
    accept_silent();
    thread_ = std::thread([this] { context_.run(); });
  }
  ~Peers() {
    context_.stop();
    thread_.join();
  }
  std::string answering_url() const { return url(answering_); }
  std::string silent_url() const { return url(silent_); }
  std::uint16_t answering_port() const { return answering_.local_endpoint().port(); }

 private:
  static std::string url(const tcp::acceptor& acceptor) {
    return "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/";
  }

  void accept_answering() {
    answering_.async_accept([this](const asio::error_code& error, tcp::socket socket) {
      if (error) return;
      answer(std::make_shared<Exchange>(std::move(socket)));
      accept_answering();
    });
  }

  struct Exchange {
    explicit Exchange(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    asio::streambuf head;
  };

  static void answer(const std::shared_ptr<Exchange>& exchange) {
    asio::async_read_until(exchange->socket, exchange->head, "\r\n\r\n",
                           [exchange](const asio::error_code& error, std::size_t) {
                             if (error) return;
                             asio::async_write(exchange->socket, asio::buffer(kNoContent),
                                               [exchange](const asio::error_code&, std::size_t) {});
                           });
  }

  void accept_silent() {
    silent_.async_accept([this](const asio::error_code& error, tcp::socket socket) {
      if (error) return;
      held_.push_back(std::move(socket));
      accept_silent();
    });
  }

  asio::io_context context_;
  tcp::acceptor answering_{context_};
  tcp::acceptor silent_{context_};
  std::vector<tcp::socket> held_;
  std::thread thread_;
};

void ThousandConcurrentRequests(benchmark::State& state) {
  Peers peers;
  asio::thread_pool pool(4);
  std::atomic<bool> sampling{true};
  std::atomic<long> peak_threads{0};
  std::thread sampler([&] {
    while (sampling) {
      // Neither the sampler nor the peers' thread.
      peak_threads = std::max(peak_threads.load(), status_field("Threads") - 2);
      std::this_thread::sleep_for(5ms);
    }
  });
  std::size_t answered = 0;
  std::size_t timed_out = 0;
  for (auto _ : state) {
    std::vector<std::future<std::expected<HttpResponse, HttpError>>> answers;
    for (int i = 0; i < 1000; ++i) {
      HttpRequest request{.url = i % 4 == 0 ? peers.silent_url() : peers.answering_url(),
                          .timeout = i % 4 == 0 ? 1000ms : 20000ms,
                          .proxy = HttpProxy::none()};
      answers.push_back(asio::co_spawn(pool, http_fetch(std::move(request)), asio::use_future));
    }
    answered = timed_out = 0;
    for (auto& answer : answers) {
      const auto result = answer.get();
      answered += result.has_value();
      timed_out += !result && result.error().kind == HttpErrorKind::timeout;
    }
  }
  sampling = false;
  sampler.join();
  state.counters["answered"] = static_cast<double>(answered);
  state.counters["timed_out"] = static_cast<double>(timed_out);
  state.counters["peak_threads"] = static_cast<double>(peak_threads.load());
  state.counters["peak_rss_kib"] = static_cast<double>(status_field("VmHWM"));
}
BENCHMARK(ThousandConcurrentRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The probe with the 204 server standing in for the core's inbound: it gets the absolute-URI
// request a proxy would.
void ProbeAgainstLoopback204(benchmark::State& state) {
  Peers peers;
  asio::thread_pool pool(2);
  const std::vector<std::string> checks = {peers.answering_url() + "generate_204"};
  for (auto _ : state) {
    const auto latency =
        asio::co_spawn(pool, probe_connectivity(0ms, peers.answering_port(), checks),
                       asio::use_future)
            .get();
    if (!latency) state.SkipWithError(latency.error().c_str());
  }
}
BENCHMARK(ProbeAgainstLoopback204)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same exchange by hand: connect, send the request, read the answer to its close.
void RawSocketExchange(benchmark::State& state) {
  Peers peers;
  asio::io_context context;
  const std::string request = "GET " + peers.answering_url() +
                              "generate_204 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
  for (auto _ : state) {
    tcp::socket socket(context);
    socket.connect({asio::ip::address_v4::loopback(), peers.answering_port()});
    asio::write(socket, asio::buffer(request));
    asio::streambuf answer;
    asio::error_code end;
    asio::read(socket, answer, end);
    benchmark::DoNotOptimize(answer.size());
  }
}
BENCHMARK(RawSocketExchange)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
