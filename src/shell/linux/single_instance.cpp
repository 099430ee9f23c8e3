// The instance socket is an abstract Unix socket: it vanishes with the process, so a crashed
// instance never leaves a stale file behind.
#include "shell/single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvenal::shell {
namespace {

// Long enough for an instance whose loop is busy with a quick command for a moment.
constexpr int kTimeoutMs = 10000;

// Abstract names are open to every user, so each side checks who is at the other end.
bool same_user(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == getuid();
}

std::string os_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

sockaddr_un address_of(const std::string& name, socklen_t& length) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  auto size = std::min(name.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, name.data(), size);  // leading NUL: the abstract namespace
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return addr;
}

bool wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, kTimeoutMs) == 1;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    auto n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::expected<std::string, std::string> read_to_end(int fd) {
  std::string data;
  char buffer[4096];
  while (wait_for(fd, POLLIN)) {
    auto n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error("reading the hand-over"));
    if (n == 0) return data;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > 1 << 20) return std::unexpected("hand-over too large");
  }
  return std::unexpected("the second start sent nothing in time");
}

// Sends the hand-over and waits for the running instance to take it.
bool hand_over(int fd, const Handover& handover) {
  if (!write_all(fd, encode_handover(handover))) return false;
  shutdown(fd, SHUT_WR);
  char ack = 0;
  return wait_for(fd, POLLIN) && recv(fd, &ack, 1, 0) == 1;
}

}  // namespace

// The listening socket.
struct InstanceListener::State {
  int fd;
  ~State() { close(fd); }
};

InstanceListener::InstanceListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceListener::InstanceListener(InstanceListener&& other) noexcept = default;
InstanceListener::~InstanceListener() = default;

std::intptr_t InstanceListener::wait_handle() const {
  return state_->fd;
}

std::expected<Handover, std::string> InstanceListener::accept() {
  if (!wait_for(state_->fd, POLLIN)) return std::unexpected("no second start is waiting");
  int peer = ::accept4(state_->fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return std::unexpected(os_error("accepting a second start"));
  std::expected<Handover, std::string> result = std::unexpected("a start of another user");
  if (same_user(peer)) {
    auto text = read_to_end(peer);
    result = text ? decode_handover(*text) : std::unexpected(text.error());
    if (result) write_all(peer, "1");
  }
  close(peer);
  return result;
}

std::expected<std::optional<InstanceListener>, std::string> claim_instance(
    const std::string& name, const Handover& handover) {
  socklen_t length = 0;
  auto addr = address_of(name, length);
  // Two tries: a start that loses the race to bind finds the winner listening.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return std::unexpected(os_error("socket"));
    if (connect(client, reinterpret_cast<sockaddr*>(&addr), length) == 0) {
      if (!same_user(client)) {
        close(client);
        return std::unexpected("the instance socket belongs to another user");
      }
      bool ok = hand_over(client, handover);
      close(client);
      if (!ok) return std::unexpected("the running instance did not take the start over");
      return std::nullopt;
    }
    close(client);

    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server < 0) return std::unexpected(os_error("socket"));
    if (bind(server, reinterpret_cast<sockaddr*>(&addr), length) == 0 && listen(server, 8) == 0) {
      return InstanceListener(std::make_unique<InstanceListener::State>(server));
    }
    bool in_use = errno == EADDRINUSE;
    close(server);
    if (!in_use) return std::unexpected(os_error("listening for second starts"));
  }
  return std::unexpected("another start holds the instance socket");
}

}  // namespace korvenal::shell
