// One running instance per user and data folder: the first start listens for later starts, a
// later start hands its arguments over and ends.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "shell/desktop.h"

namespace korvenal::shell {

// The listening end of the running instance (the platform file says what it is).
class InstanceListener {
 public:
  struct State;
  explicit InstanceListener(std::unique_ptr<State> state);
  InstanceListener(InstanceListener&& other) noexcept;
  InstanceListener& operator=(InstanceListener&&) = delete;
  ~InstanceListener();
  // What the event loop waits on before it calls accept(): the socket's descriptor here; on
  // Windows the event that a connecting second start signals.
  std::intptr_t wait_handle() const;
  // Takes one waiting hand-over; peers of another user are refused.
  std::expected<Handover, std::string> accept();

 private:
  std::unique_ptr<State> state_;
};

// Either this start is the first (its listener) or it handed over to the running one (none).
std::expected<std::optional<InstanceListener>, std::string> claim_instance(
    const std::string& name, const Handover& handover);

}  // namespace korvenal::shell
