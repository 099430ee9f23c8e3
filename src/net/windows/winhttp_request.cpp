#include "net/windows/winhttp_request.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace korvenal::winhttp {

using Waiter = std::function<void(std::optional<Event>)>;

// Everything the callback may touch, shared with it until the request handle's last
// notification; the callback itself only queues events and hands them on.
struct State {
  std::mutex mutex;
  HINTERNET session = nullptr;
  HINTERNET connect = nullptr;
  HINTERNET request = nullptr;
  DWORD_PTR context = 0;  // the request handle's context value, for calls that set it again
  bool closed = false;
  bool expired = false;
  bool registered = false;  // with its context's waiters; only ever touched on a wait
  DWORD secure_failure = 0;
  std::deque<Event> events;
  Waiter waiter;
  std::string body;
  std::vector<char> buffer = std::vector<char>(64 * 1024);

  // Under the lock: hands the event to the waiting coroutine, or keeps it for the next wait.
  void deliver(const Event& event) {
    if (waiter) {
      std::exchange(waiter, {})(event);
    } else {
      events.push_back(event);
    }
  }
};

namespace {

// The request handle's context value: it keeps the state alive for the callback until the
// handle's closing notification, which is the last one that handle gets.
struct Anchor {
  std::shared_ptr<State> state;
};

void deliver(State& state, const Event& event) {
  std::lock_guard lock(state.mutex);
  state.deliver(event);
}

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* anchor = reinterpret_cast<Anchor*>(context);
  if (anchor == nullptr) return;  // the session's and the connection's own notifications
  State& state = *anchor->state;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete anchor;
      return;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE: {
      std::lock_guard lock(state.mutex);
      state.secure_failure = *static_cast<const DWORD*>(info);
      return;
    }
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      deliver(state, Event{status, 0, 0});
      return;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      deliver(state, Event{status, length, 0});
      return;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      deliver(state, Event{status, 0, static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError});
      return;
    default:
      return;
  }
}

constexpr DWORD kNotifications = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                 WINHTTP_CALLBACK_FLAG_SECURE_FAILURE |
                                 WINHTTP_CALLBACK_FLAG_HANDLES;

// Closing the request handle ends its transfer and its connection; the session goes with it,
// so nothing is kept for another request. The waiting coroutine learns of it by an event.
void close_handles(State& state) {
  HINTERNET handles[3];
  {
    std::lock_guard lock(state.mutex);
    if (state.closed) return;
    state.closed = true;
    handles[0] = std::exchange(state.request, nullptr);
    handles[1] = std::exchange(state.connect, nullptr);
    handles[2] = std::exchange(state.session, nullptr);
    state.deliver(Event{});
  }
  // Outside the lock: the closing notification may come on this thread, inside the call.
  for (HINTERNET handle : handles) {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
}

// The requests of one execution context that may have a coroutine waiting. When the context
// goes away with coroutines still waiting, they are destroyed here, which closes their handles.
class Waiters : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit Waiters(asio::execution_context& context) : service(context) {}

  void add(const std::shared_ptr<State>& state) {
    std::lock_guard lock(mutex_);
    std::erase_if(states_, [](const std::weak_ptr<State>& weak) { return weak.expired(); });
    states_.push_back(state);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<State>> states;
    {
      std::lock_guard lock(mutex_);
      states.swap(states_);
    }
    for (const auto& weak : states) {
      const auto state = weak.lock();
      if (!state) continue;
      Waiter waiter;
      {
        std::lock_guard lock(state->mutex);
        waiter = std::exchange(state->waiter, {});
      }
      // The coroutine frame goes with its handler, outside the lock its destructor takes.
    }
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<State>> states_;
};

// The caller's handler, completed on its own executor; the context's work stays counted
// while it waits.
template <typename Handler>
void wait(const std::shared_ptr<State>& state, Handler handler) {
  auto slot = asio::get_associated_cancellation_slot(handler);
  const auto shared = std::make_shared<Handler>(std::move(handler));
  const auto executor = asio::get_associated_executor(*shared);
  if (!state->registered) {
    asio::use_service<Waiters>(asio::query(executor, asio::execution::context)).add(state);
    state->registered = true;
  }
  const auto work = asio::prefer(executor, asio::execution::outstanding_work.tracked);
  Waiter waiter = [shared, work](std::optional<Event> event) {
    asio::post(work, [shared, event] { (std::move(*shared))(event); });
  };
  std::lock_guard lock(state->mutex);
  if (!state->events.empty()) {
    const Event event = state->events.front();
    state->events.pop_front();
    waiter(event);
    return;
  }
  state->waiter = std::move(waiter);
  if (slot.is_connected()) {
    slot.assign([weak = std::weak_ptr(state)](asio::cancellation_type) {
      const auto state = weak.lock();
      if (!state) return;
      std::lock_guard lock(state->mutex);
      if (state->waiter) std::exchange(state->waiter, {})(std::nullopt);
    });
  }
}

template <typename Value>
bool set_option(HINTERNET handle, DWORD option, Value value) {
  return WinHttpSetOption(handle, option, &value, sizeof value) != FALSE;
}

const wchar_t* or_null(const std::wstring& text) {
  return text.empty() ? nullptr : text.c_str();
}

// Redirects are followed by the caller, neither cookies nor connections are kept for another
// request, and no Windows log-on is ever offered to a server that asks for one.
bool configure(HINTERNET request) {
  return set_option(request, WINHTTP_OPTION_REDIRECT_POLICY,
                    DWORD{WINHTTP_OPTION_REDIRECT_POLICY_NEVER}) &&
         set_option(request, WINHTTP_OPTION_DISABLE_FEATURE,
                    DWORD{WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS |
                          WINHTTP_DISABLE_KEEP_ALIVE}) &&
         set_option(request, WINHTTP_OPTION_AUTOLOGON_POLICY,
                    DWORD{WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH});
}

}  // namespace

Request::Request(std::shared_ptr<State> state) : state_(std::move(state)) {}

Request::~Request() {
  if (state_) close_handles(*state_);
}

std::optional<Request> Request::open(const std::wstring& agent, const ProxyChoice& proxy,
                                     const Target& target, DWORD& error) {
  auto state = std::make_shared<State>();
  Request request(state);
  const bool named = proxy.access == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  state->session =
      WinHttpOpen(or_null(agent), proxy.access, named ? proxy.proxy.c_str() : WINHTTP_NO_PROXY_NAME,
                  named ? or_null(proxy.bypass) : WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  const bool ready =
      state->session != nullptr &&
      WinHttpSetStatusCallback(state->session, on_status, kNotifications, 0) !=
          WINHTTP_INVALID_STATUS_CALLBACK &&
      (state->connect = WinHttpConnect(state->session, target.host.c_str(), target.port, 0)) &&
      (state->request =
           WinHttpOpenRequest(state->connect, target.method.c_str(), target.path.c_str(), nullptr,
                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                              WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                                  (target.secure ? WINHTTP_FLAG_SECURE : 0))) &&
      configure(state->request);
  if (!ready) {
    error = GetLastError();
    return std::nullopt;
  }
  auto* anchor = new Anchor{state};
  if (!set_option(state->request, WINHTTP_OPTION_CONTEXT_VALUE,
                  reinterpret_cast<DWORD_PTR>(anchor))) {
    error = GetLastError();
    delete anchor;
    return std::nullopt;
  }
  state->context = reinterpret_cast<DWORD_PTR>(anchor);
  return request;
}

HINTERNET Request::handle() const {
  return state_->request;
}

DWORD_PTR Request::context() const {
  return state_->context;
}

std::string& Request::body() {
  return state_->body;
}

std::vector<char>& Request::buffer() {
  return state_->buffer;
}

DWORD Request::secure_failure() const {
  std::lock_guard lock(state_->mutex);
  return state_->secure_failure;
}

bool Request::expired() const {
  std::lock_guard lock(state_->mutex);
  return state_->expired;
}

asio::awaitable<std::optional<Event>> Request::next_event() {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<Event>)>(
      [state = state_](auto handler) { wait(state, std::move(handler)); }, asio::use_awaitable);
}

std::weak_ptr<State> Request::expiry_handle() const {
  return state_;
}

void Request::expire(const std::weak_ptr<State>& weak) {
  const auto state = weak.lock();
  if (!state) return;
  {
    std::lock_guard lock(state->mutex);
    if (state->closed) return;
    state->expired = true;
  }
  close_handles(*state);
}

}  // namespace korvenal::winhttp
