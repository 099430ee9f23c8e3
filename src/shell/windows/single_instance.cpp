// The running instance holds a named mutex and listens on a named pipe that only its user may
// open; a later start finds the mutex taken and writes its hand-over into the pipe. Both
// vanish with the process, so a crashed instance leaves nothing stale behind.
#include "shell/single_instance.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <thread>

#include "os/error.h"
#include "os/windows/win32.h"
#include "shell/windows/desktop.h"

namespace korvenal::shell {
namespace {

using os::OwnedHandle;

// Long enough for an instance whose loop is busy with a quick command for a moment.
constexpr DWORD kTimeoutMs = 10000;
constexpr std::size_t kMaxHandover = 1 << 20;
constexpr DWORD kChunk = 4096;
// How often a start looks again for a pipe that its running instance is still making.
constexpr auto kRetryPause = std::chrono::milliseconds(50);

std::string os_error(std::string_view what, DWORD code = GetLastError()) {
  return std::string(what) + ": " + os::os_error_text(static_cast<int>(code));
}

std::wstring pipe_path(const std::string& name) {
  return L"\\\\.\\pipe\\" + os::wide_from_utf8(name);
}

// Per session: a start in another user's session never meets this one.
std::wstring mutex_name(const std::string& name) {
  return L"Local\\" + os::wide_from_utf8(name);
}

// One overlapped operation: its event and the structure the system fills in.
struct Io {
  OwnedHandle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  Io() { overlapped.hEvent = event.get(); }
};

// Waits for an overlapped read or write that `started` reports on; the byte count, or the
// error code (ERROR_MORE_DATA for a message longer than the buffer, with the bytes read).
std::expected<DWORD, DWORD> finish(HANDLE file, Io& io, BOOL started, DWORD& bytes) {
  bytes = 0;
  // A message longer than the buffer fails at once with ERROR_MORE_DATA; the result below
  // still gives the part that was read.
  if (!started && GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA) {
    return std::unexpected(GetLastError());
  }
  if (WaitForSingleObject(io.event.get(), kTimeoutMs) != WAIT_OBJECT_0) {
    CancelIoEx(file, &io.overlapped);
    GetOverlappedResult(file, &io.overlapped, &bytes, TRUE);
    return std::unexpected(static_cast<DWORD>(WAIT_TIMEOUT));
  }
  if (!GetOverlappedResult(file, &io.overlapped, &bytes, FALSE)) {
    return std::unexpected(GetLastError());
  }
  return bytes;
}

bool write_message(HANDLE pipe, std::string_view data) {
  Io io;
  DWORD bytes = 0;
  const BOOL started =
      WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), nullptr, &io.overlapped);
  auto written = finish(pipe, io, started, bytes);
  return written && *written == data.size();
}

// One whole message in message mode, read in chunks.
std::expected<std::string, std::string> read_message(HANDLE pipe) {
  std::string data;
  char buffer[kChunk];
  for (;;) {
    Io io;
    DWORD bytes = 0;
    const BOOL started = ReadFile(pipe, buffer, kChunk, nullptr, &io.overlapped);
    auto read = finish(pipe, io, started, bytes);
    data.append(buffer, bytes);
    if (data.size() > kMaxHandover) return std::unexpected("hand-over too large");
    if (read) return data;
    if (read.error() == WAIT_TIMEOUT)
      return std::unexpected("the second start sent nothing in time");
    if (read.error() != ERROR_MORE_DATA)
      return std::unexpected(os_error("reading the hand-over", read.error()));
  }
}

// The SID of the user this process runs as, as the token says.
struct UserSid {
  std::vector<unsigned char> token_user;
  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(token_user.data())->User.Sid; }
};

std::expected<UserSid, std::string> current_user() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return std::unexpected(os_error("reading our user"));
  }
  OwnedHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  UserSid user{std::vector<unsigned char>(size)};
  if (!GetTokenInformation(token, TokenUser, user.token_user.data(), size, &size)) {
    return std::unexpected(os_error("reading our user"));
  }
  return user;
}

std::expected<std::wstring, std::string> sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return std::unexpected(os_error("reading our user"));
  std::wstring copy(text);
  LocalFree(text);
  return copy;
}

// Owned by and open only to our user; the medium label lets a start without administrator
// rights reach an instance that has them.
class PipeSecurity {
 public:
  static std::expected<PipeSecurity, std::string> for_user(PSID user) {
    auto sid = sid_text(user);
    if (!sid) return std::unexpected(sid.error());
    const std::wstring sddl = L"O:" + *sid + L"D:P(A;;GA;;;" + *sid + L")S:(ML;;NW;;;ME)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
      return std::unexpected(os_error("securing the instance pipe"));
    }
    return PipeSecurity(descriptor);
  }
  PipeSecurity(PipeSecurity&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, nullptr)) {}
  PipeSecurity& operator=(PipeSecurity&&) = delete;
  ~PipeSecurity() { LocalFree(descriptor_); }
  SECURITY_ATTRIBUTES attributes() const {
    return {sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE};
  }

 private:
  explicit PipeSecurity(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {}
  PSECURITY_DESCRIPTOR descriptor_;
};

// A pipe of another user's making (one who took the name first) gets nothing from us.
bool owned_by(HANDLE pipe, PSID user) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool same = owner != nullptr && EqualSid(owner, user);
  LocalFree(descriptor);
  return same;
}

enum class Sent { taken, no_pipe_yet };

// Opens the running instance's pipe, writes the hand-over and waits for its answer.
std::expected<Sent, std::string> hand_over(const std::string& name, PSID user,
                                           const Handover& handover) {
  // Identification only: the instance may learn who we are but cannot act as us.
  OwnedHandle pipe(
      CreateFileW(pipe_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PIPE_BUSY) return Sent::no_pipe_yet;
    return std::unexpected(os_error("opening the instance pipe", error));
  }
  if (!owned_by(pipe.get(), user))
    return std::unexpected("the instance pipe belongs to another user");
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) {
    return std::unexpected(os_error("opening the instance pipe"));
  }
  if (!write_message(pipe.get(), encode_handover(handover)) || !read_message(pipe.get())) {
    return std::unexpected("the running instance did not take the start over");
  }
  return Sent::taken;
}

}  // namespace

// The mutex that marks the instance, its pipe and the pending wait for the next start.
struct InstanceListener::State {
  OwnedHandle mutex;
  OwnedHandle pipe;
  OwnedHandle connected{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};

  // Waits for the next start without blocking: the event is set once one has connected.
  std::expected<void, std::string> listen() {
    ResetEvent(connected.get());
    overlapped = OVERLAPPED{};
    overlapped.hEvent = connected.get();
    if (ConnectNamedPipe(pipe.get(), &overlapped)) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) return {};
    if (error == ERROR_PIPE_CONNECTED) {
      SetEvent(connected.get());
      return {};
    }
    return std::unexpected(os_error("listening for second starts", error));
  }

  // Answers the start and lets it close its end first, so the answer is read before the pipe
  // is disconnected (which drops what is unread).
  void answer_and_release() {
    write_message(pipe.get(), "1");
    Io io;
    DWORD bytes = 0;
    char ignored = 0;
    finish(pipe.get(), io, ReadFile(pipe.get(), &ignored, 1, nullptr, &io.overlapped), bytes);
    DisconnectNamedPipe(pipe.get());
  }
};

InstanceListener::InstanceListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceListener::InstanceListener(InstanceListener&& other) noexcept = default;
// A wait still pending is cancelled and its end awaited before the structure it fills goes.
InstanceListener::~InstanceListener() {
  if (!state_ || !CancelIoEx(state_->pipe.get(), &state_->overlapped)) return;
  DWORD bytes = 0;
  GetOverlappedResult(state_->pipe.get(), &state_->overlapped, &bytes, TRUE);
}

std::intptr_t InstanceListener::wait_handle() const {
  return reinterpret_cast<std::intptr_t>(state_->connected.get());
}

std::expected<Handover, std::string> InstanceListener::accept() {
  if (WaitForSingleObject(state_->connected.get(), kTimeoutMs) != WAIT_OBJECT_0) {
    return std::unexpected("no second start is waiting");
  }
  auto text = read_message(state_->pipe.get());
  auto result = text ? decode_handover(*text) : std::unexpected(text.error());
  if (result) {
    state_->answer_and_release();
  } else {
    DisconnectNamedPipe(state_->pipe.get());
  }
  if (auto listening = state_->listen(); !listening) return std::unexpected(listening.error());
  return result;
}

namespace {

// This start is the first: it makes the pipe (refused should anyone have made one first).
std::expected<InstanceListener, std::string> listen_as_first(const std::string& name, PSID user,
                                                             OwnedHandle mutex) {
  auto security = PipeSecurity::for_user(user);
  if (!security) return std::unexpected(security.error());
  auto attributes = security->attributes();
  auto state = std::make_unique<InstanceListener::State>();
  state->mutex = std::move(mutex);
  state->pipe = OwnedHandle(CreateNamedPipeW(
      pipe_path(name).c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kChunk,
      kChunk, 0, &attributes));
  if (!state->pipe.valid()) return std::unexpected(os_error("listening for second starts"));
  if (auto listening = state->listen(); !listening) return std::unexpected(listening.error());
  return InstanceListener(std::move(state));
}

}  // namespace

namespace windows {

std::expected<std::string, std::string> instance_name(std::string_view identifier,
                                                      const std::filesystem::path& data_dir) {
  auto user = current_user();
  if (!user) return std::unexpected(user.error());
  auto sid = sid_text(user->sid());
  if (!sid) return std::unexpected(sid.error());
  return instance_socket_name(identifier, os::utf8_from_wide(*sid),
                              os::utf8_from_wide(data_dir.wstring()));
}

}  // namespace windows

// Until the time limit: a start that finds the mutex taken but no pipe yet meets an instance
// that is still starting or already ending, and looks again.
std::expected<std::optional<InstanceListener>, std::string> claim_instance(
    const std::string& name, const Handover& handover) {
  auto user = current_user();
  if (!user) return std::unexpected(user.error());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  do {
    SetLastError(ERROR_SUCCESS);
    OwnedHandle mutex(CreateMutexW(nullptr, FALSE, mutex_name(name).c_str()));
    const DWORD error = GetLastError();
    if (mutex.valid() && error != ERROR_ALREADY_EXISTS) {
      auto first = listen_as_first(name, user->sid(), std::move(mutex));
      if (!first) return std::unexpected(first.error());
      return std::optional<InstanceListener>(std::move(*first));
    }
    // Taken, or held by an elevated instance whose mutex we may not open.
    if (!mutex.valid() && error != ERROR_ACCESS_DENIED) {
      return std::unexpected(os_error("claiming the instance", error));
    }
    auto sent = hand_over(name, user->sid(), handover);
    if (!sent) return std::unexpected(sent.error());
    if (*sent == Sent::taken) return std::nullopt;
    mutex = OwnedHandle();
    std::this_thread::sleep_for(kRetryPause);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::unexpected("the running instance did not take the start over");
}

}  // namespace korvenal::shell
