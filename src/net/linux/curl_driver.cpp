#include "net/linux/curl_driver.h"

#include <dirent.h>
#include <fcntl.h>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace korvenal::curl {
namespace {

using namespace asio::experimental::awaitable_operators;
using Result = std::optional<CURLcode>;
using Strand = asio::strand<asio::any_io_executor>;

// One transfer handed to the driver, until it completes or its caller stops waiting.
struct Pending {
  CURL* easy = nullptr;
  std::function<void(Result)> complete{};  // hands the result to the caller's executor
  asio::any_io_executor work{};            // keeps the caller's context running meanwhile
  bool abandoned = false;
};

// A socket the library asked us to watch. The library closes it itself, after telling us to
// stop watching, so the descriptor is released rather than closed.
struct Watch {
  Watch(const Strand& strand, curl_socket_t fd) : descriptor(strand, fd) {}
  ~Watch() { descriptor.release(); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  asio::posix::stream_descriptor descriptor;
  int wanted = 0;  // CURL_POLL_IN, _OUT or _INOUT
  bool reading = false;
  bool writing = false;
};

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::set<int> open_descriptors() {
  std::set<int> fds;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(folder)) {
      if (entry->d_name[0] != '.') fds.insert(std::stoi(entry->d_name));
    }
    fds.erase(dirfd(folder));  // the listing's own
    closedir(folder);
  }
  return fds;
}

void set_close_on_exec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// The multi handle makes its own wake-up sockets, without close-on-exec and out of reach of the
// socket-opening callback. What opened meanwhile gets the flag: every descriptor of the program
// should have it, so one that another thread opened at that moment loses nothing it needs.
CURLM* make_multi() {
  const auto before = open_descriptors();
  CURLM* multi = curl_multi_init();
  for (const int fd : open_descriptors()) {
    if (!before.contains(fd)) set_close_on_exec(fd);
  }
  return multi;
}

// Everything below runs on the strand, except bind, start and abandon, which lead to it, and
// shutdown, which runs once the context's threads are gone.
class Driver : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit Driver(asio::execution_context& context) : service(context) {
    global_init();
    multi_ = make_multi();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }
  ~Driver() override { curl_multi_cleanup(multi_); }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // The strand comes from the first caller's executor: every executor of the context serves,
  // as long as it keeps no work of its own counted, which would keep the context running.
  void bind(const asio::any_io_executor& caller) {
    std::call_once(strand_made_, [&] {
      strand_.emplace(asio::make_strand(asio::any_io_executor(
          asio::prefer(caller, asio::execution::outstanding_work.untracked))));
      timer_.emplace(*strand_);
    });
  }

  void start(std::shared_ptr<Pending> pending) {
    asio::post(*strand_, [this, pending = std::move(pending)] { add(pending); });
  }

  // Safe at any time from any thread, also after the transfer ended.
  void abandon(const std::weak_ptr<Pending>& weak) {
    asio::post(*strand_, [this, weak] {
      if (const auto pending = weak.lock()) {
        pending->abandoned = true;
        finish(pending, std::nullopt);
      }
    });
  }

 private:
  // The context is going away: its threads have stopped, and the coroutines still waiting on a
  // transfer are destroyed with their handlers, after their handles have left the multi handle.
  void shutdown() override {
    auto pending = std::move(pending_);
    pending_.clear();
    for (const auto& [easy, transfer] : pending) curl_multi_remove_handle(multi_, easy);
    pending.clear();
    watches_.clear();
    // Asio's own services, made after this one, are destroyed before it.
    timer_.reset();
    strand_.reset();
  }

  void add(const std::shared_ptr<Pending>& pending) {
    if (pending->abandoned) return finish_now(pending, std::nullopt);
    pending_[pending->easy] = pending;
    if (curl_multi_add_handle(multi_, pending->easy) != CURLM_OK) {
      pending_.erase(pending->easy);
      finish_now(pending, CURLE_FAILED_INIT);
    }
  }

  void finish(const std::shared_ptr<Pending>& pending, Result result) {
    if (pending_.erase(pending->easy) == 0) return;
    curl_multi_remove_handle(multi_, pending->easy);
    finish_now(pending, result);
  }

  static void finish_now(const std::shared_ptr<Pending>& pending, Result result) {
    auto complete = std::move(pending->complete);
    pending->work = {};
    if (complete) complete(result);
  }

  void act(curl_socket_t fd, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, fd, events, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto found = pending_.find(message->easy_handle);
      if (found != pending_.end()) finish(std::shared_ptr(found->second), message->data.result);
    }
  }

  static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
    static_cast<Driver*>(self)->watch(fd, what);
    return 0;
  }

  void watch(curl_socket_t fd, int what) {
    if (what == CURL_POLL_REMOVE) {
      watches_.erase(fd);
      return;
    }
    auto& watch = watches_[fd];
    if (!watch) {
      // The name resolver's sockets are made without the socket-opening callback too.
      set_close_on_exec(fd);
      watch = std::make_shared<Watch>(*strand_, fd);
    }
    watch->wanted = what;
    arm(watch);
  }

  void arm(const std::shared_ptr<Watch>& watch) {
    using Descriptor = asio::posix::stream_descriptor;
    if ((watch->wanted & CURL_POLL_IN) && !watch->reading) {
      wait(watch, Descriptor::wait_read, CURL_CSELECT_IN, &Watch::reading);
    }
    if ((watch->wanted & CURL_POLL_OUT) && !watch->writing) {
      wait(watch, Descriptor::wait_write, CURL_CSELECT_OUT, &Watch::writing);
    }
  }

  // Asio re-arms the descriptor when a wait starts, so a socket that is already readable or
  // writable completes the wait at once, as the library expects of level-triggered polling.
  void wait(const std::shared_ptr<Watch>& watch, asio::posix::descriptor_base::wait_type type,
            int event, bool Watch::*waiting) {
    (*watch).*waiting = true;
    watch->descriptor.async_wait(
        type, [this, weak = std::weak_ptr(watch), event, waiting](const asio::error_code& error) {
          const auto watch = weak.lock();
          if (!watch) return;  // the library stopped watching this socket
          (*watch).*waiting = false;
          if (error == asio::error::operation_aborted) return;
          act(watch->descriptor.native_handle(), error ? CURL_CSELECT_ERR : event);
          if (const auto still = weak.lock()) arm(still);
        });
  }

  static int on_timer(CURLM*, long timeout_ms, void* self) {
    static_cast<Driver*>(self)->schedule(timeout_ms);
    return 0;
  }

  void schedule(long timeout_ms) {
    if (timeout_ms < 0) {
      timer_->cancel();
      return;
    }
    timer_->expires_after(std::chrono::milliseconds(timeout_ms));
    timer_->async_wait([this](const asio::error_code& error) {
      if (!error) act(CURL_SOCKET_TIMEOUT, 0);
    });
  }

  CURLM* multi_ = nullptr;
  std::once_flag strand_made_;
  std::optional<Strand> strand_;
  std::optional<asio::steady_timer> timer_;
  std::unordered_map<CURL*, std::shared_ptr<Pending>> pending_;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
};

// The caller's handler, kept where the driver can reach it and completed on its own executor.
template <typename Handler>
void begin(Driver& driver, CURL* easy, Handler handler) {
  auto slot = asio::get_associated_cancellation_slot(handler);
  const auto shared = std::make_shared<Handler>(std::move(handler));
  const asio::any_io_executor executor = asio::get_associated_executor(*shared);
  auto pending = std::make_shared<Pending>();
  pending->easy = easy;
  pending->work = asio::prefer(executor, asio::execution::outstanding_work.tracked);
  pending->complete = [shared, executor](Result result) {
    asio::post(executor, [shared, result] { (std::move(*shared))(result); });
  };
  driver.bind(executor);
  if (slot.is_connected()) {
    slot.assign([&driver, weak = std::weak_ptr(pending)](asio::cancellation_type) {
      driver.abandon(weak);
    });
  }
  driver.start(std::move(pending));
}

// True once the clock shows no arrival for `stall`; false when the watch was cancelled.
asio::awaitable<bool> watch_for_stall(const ArrivalClock& arrivals,
                                      std::chrono::milliseconds stall) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    const auto due = arrivals.last() + stall;
    if (ArrivalClock::Clock::now() >= due) co_return true;
    timer.expires_at(due);
    const auto [error] =
        co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (error) co_return false;
  }
}

}  // namespace

asio::awaitable<std::optional<CURLcode>> run_transfer(CURL* easy, ArrivalClock& arrivals,
                                                      std::chrono::milliseconds stall,
                                                      bool& stalled) {
  arrivals.mark();
  auto ended = co_await (run_transfer(easy) || watch_for_stall(arrivals, stall));
  if (ended.index() == 0) co_return std::get<0>(ended);
  if (!std::get<1>(ended)) co_return std::nullopt;  // the caller stopped waiting
  stalled = true;
  co_return CURLE_OPERATION_TIMEDOUT;
}

asio::awaitable<std::optional<CURLcode>> run_transfer(CURL* easy) {
  const auto executor = co_await asio::this_coro::executor;
  auto& driver = asio::use_service<Driver>(asio::query(executor, asio::execution::context));
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Result)>(
      [&driver, easy](auto handler) { begin(driver, easy, std::move(handler)); },
      asio::use_awaitable);
}

}  // namespace korvenal::curl
