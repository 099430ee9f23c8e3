// Sockets of the program's own that no child process inherits (the proxy core and the
// elevated relaunch start while they are open).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "os/handle.h"

namespace korvenal::os {

// Keeps an open socket or file from every child started later (close-on-exec on Linux, not
// inheritable on Windows); fails with the OS error text.
std::expected<void, std::string> keep_from_children(NativeHandle handle);

// A TCP port on 127.0.0.1 that is free right now: a listener that children never inherit is
// bound to port 0 with a backlog of 128, its port read and the listener closed. Fails with
// the OS error text of the step that failed.
std::expected<std::uint16_t, std::string> free_loopback_port();

}  // namespace korvenal::os
