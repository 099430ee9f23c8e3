// The system's handle of an open file, pipe, socket or process in one integer type that holds
// either platform's kind: a descriptor or process id on Linux, a HANDLE or SOCKET on Windows.
#pragma once

#include <cstdint>

namespace korvenal::os {

using NativeHandle = std::intptr_t;

// Neither platform hands it out for an object we own.
inline constexpr NativeHandle kNoHandle = -1;

}  // namespace korvenal::os
