// A value behind its own mutex; every access runs a function while the lock is held, so a
// holder cannot forget to let go.
#pragma once

#include <mutex>
#include <utility>

namespace korvenal {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  T copy() {
    return with([](const T& value) { return value; });
  }

  // Moves the value out, leaving a default one.
  T take() {
    return with([](T& value) { return std::exchange(value, T{}); });
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace korvenal
