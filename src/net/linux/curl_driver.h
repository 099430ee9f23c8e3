// libcurl transfers on the Asio runtime: each execution context gets one multi handle whose
// socket waits and timer run as Asio operations on a strand of that context, so no thread
// waits on the network and any number of the context's threads may start transfers.
#pragma once

#include <curl/curl.h>

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <optional>

namespace korvenal::curl {

// Runs a prepared easy handle to its end on the calling coroutine's execution context and gives
// its result code. None when the caller stopped waiting (cancellation through its slot): the
// handle has then already left the multi handle and its connection is closed. The handle stays
// the caller's; it may be set up again and run once more.
asio::awaitable<std::optional<CURLcode>> run_transfer(CURL* easy);

// When a byte last arrived: marked by the transfer's callbacks on the driver's strand, read by
// the stall watch on the caller's executor.
class ArrivalClock {
 public:
  using Clock = std::chrono::steady_clock;

  void mark() { last_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
  Clock::time_point last() const {
    return Clock::time_point(Clock::duration(last_.load(std::memory_order_relaxed)));
  }

 private:
  std::atomic<Clock::rep> last_{0};
};

// The same, with the clock marked now and watched: once it shows no arrival for `stall`, the
// transfer ends, `stalled` is set and the result is CURLE_OPERATION_TIMEDOUT.
asio::awaitable<std::optional<CURLcode>> run_transfer(CURL* easy, ArrivalClock& arrivals,
                                                      std::chrono::milliseconds stall,
                                                      bool& stalled);

}  // namespace korvenal::curl
