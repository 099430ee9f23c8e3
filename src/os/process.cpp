/*
 * Moves files and children between owners, leaving the source empty so that one object closes each
 * handle. Assignment first checks for self-move, which would otherwise lose the target's own
 * handle.
 */
#include "os/process.h"

#include <utility>

namespace korvenal::os {

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::exchange(other.file_, kNoHandle)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // The old file is closed when this local goes, after file_ has taken the new one.
    OutputFile closed_at_end_of_scope(std::move(*this));
    file_ = std::exchange(other.file_, kNoHandle);
  }
  return *this;
}

Process::Process(Process&& other) noexcept
    : child_(std::exchange(other.child_, kNoHandle)),
      stdin_(std::exchange(other.stdin_, kNoHandle)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    reset();
    child_ = std::exchange(other.child_, kNoHandle);
    stdin_ = std::exchange(other.stdin_, kNoHandle);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
  }
  return *this;
}

Process::~Process() {
  reset();
}

}  // namespace korvenal::os
