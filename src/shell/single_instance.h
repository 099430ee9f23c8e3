// One running instance per user and data folder: the first start listens on a local socket,
// a later start hands its arguments over through it and ends.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "shell/desktop.h"

namespace korvenal::shell {

// The listening socket of the running instance.
class InstanceListener {
 public:
  explicit InstanceListener(int fd) : fd_(fd) {}
  InstanceListener(InstanceListener&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  InstanceListener& operator=(InstanceListener&&) = delete;
  ~InstanceListener();
  int fd() const { return fd_; }
  // Takes one waiting hand-over; peers of another user are refused.
  std::expected<Handover, std::string> accept();

 private:
  int fd_;
};

// Either this start is the first (its listener) or it handed over to the running one (none).
std::expected<std::optional<InstanceListener>, std::string> claim_instance(
    const std::string& name, const Handover& handover);

}  // namespace korvenal::shell
