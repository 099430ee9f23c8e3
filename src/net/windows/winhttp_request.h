// One WinHTTP request in asynchronous mode, driven by the coroutine that awaits it: the status
// callback turns each notification into an event handed to that coroutine on its own executor,
// so no thread waits on the network, and a caller that stops waiting closes the handles at once.
#pragma once

// Asio brings in the socket headers, which must come before <windows.h>.
#include <asio/awaitable.hpp>
// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvenal::winhttp {

struct Event {
  DWORD status = 0;  // WINHTTP_CALLBACK_STATUS_*; 0 once the request has been closed
  DWORD bytes = 0;   // what a read gave
  DWORD error = 0;   // why a call failed
};

// Where the session sends requests: WINHTTP_ACCESS_TYPE_* and, for a named proxy, the list
// and its bypass list as WinHTTP reads them.
struct ProxyChoice {
  DWORD access = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring proxy{};
  std::wstring bypass{};
};

struct Target {
  std::wstring host{};
  INTERNET_PORT port = 0;
  bool secure = false;
  std::wstring method{};
  std::wstring path{};  // path and query, already percent-encoded
};

struct State;

class Request {
 public:
  // The session, the connection and the request handle, with redirects, cookies and automatic
  // log-on switched off. None with the failing call's error code.
  static std::optional<Request> open(const std::wstring& agent, const ProxyChoice& proxy,
                                     const Target& target, DWORD& error);
  ~Request();
  Request(Request&&) noexcept = default;
  Request& operator=(Request&&) noexcept = default;

  HINTERNET handle() const;
  // WinHttpSendRequest sets the handle's context value again: it must be given this one.
  DWORD_PTR context() const;
  // Kept here because WinHTTP reads the body after the send call returns.
  std::string& body();
  // Where reads land; valid until the request's last notification.
  std::vector<char>& buffer();
  // What the certificate check found, once the request failed on it.
  DWORD secure_failure() const;
  // Whether `expire` closed the request.
  bool expired() const;

  // The next notification; none when the caller stopped waiting.
  asio::awaitable<std::optional<Event>> next_event();

  // Closes the request from anywhere (a timer), marked as run out of time; the coroutine
  // waiting on it gets an event with status 0.
  std::weak_ptr<State> expiry_handle() const;
  static void expire(const std::weak_ptr<State>& state);

 private:
  explicit Request(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace korvenal::winhttp
