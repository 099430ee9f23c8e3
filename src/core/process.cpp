/*
 * Runs the core as a child process, from choosing its ports to reaping it. start_core checks the
 * executable, builds the configuration, opens the log, spawns the child, feeds it the
 * configuration through standard input and then polls the HTTP port until it answers. Each failure
 * comes back as text, and where the core itself exited or stayed silent, the text ends with the
 * tail of its log. The calls block, so they belong on a thread that may wait.
 */
#include "core/process.h"

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <span>
#include <thread>
#include <utility>

#include "core/config.h"
#include "os/error.h"
#include "os/process.h"
#include "os/socket.h"
#include "util/file.h"
#include "util/json.h"
#include "util/text.h"
#include "util/time.h"

namespace korvenal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using asio::ip::tcp;

// The deadline is looked at only after a failed connection attempt. If that check falls just short
// of 5 s, a 100 ms pause and one more 200 ms attempt still follow, which gives about 5.3 s at
// worst.
constexpr auto kReadyDeadline = 5s;
constexpr auto kConnectAttempt = 200ms;
constexpr auto kAttemptPause = 100ms;
constexpr std::size_t kTailLines = 6;
constexpr int kPortAttempts = 8;

// The file-system library reports its failures in the generic category (errno values), which
// deserve the same "(os error N)" form as the system's own.
std::string error_code_text(const std::error_code& error) {
  if (error.category() == std::system_category()) return os::os_error_text(error.value());
  if (error.category() == std::generic_category()) {
    return os::format_os_error(error.value(), error.message());
  }
  return error.message();
}

// A query that fails counts as an absent file.
bool can_query(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

// One TCP connection attempt to 127.0.0.1, closed again at once.
bool port_accepts(std::uint16_t port, std::chrono::milliseconds timeout) {
  // The private context runs on the calling thread, and run() returns only after both handlers
  // have ended, so they may refer to locals. Whichever finishes first ends the other: a finished
  // connect cancels the timer, and an expired timer closes the socket, which aborts the connect.
  asio::io_context context;
  tcp::socket socket(context);
  asio::error_code opened;
  socket.open(tcp::v4(), opened);
  // The socket is opened by hand, not by async_connect, so that its handle can be kept from child
  // processes before it is used. Failing at that counts as a port that does not answer.
  if (opened || !os::keep_from_children(socket.native_handle())) return false;
  asio::steady_timer timer(context, timeout);
  bool connected = false;
  socket.async_connect({asio::ip::address_v4::loopback(), port},
                       [&](const asio::error_code& error) {
                         connected = !error;
                         timer.cancel();
                       });
  timer.async_wait([&](const asio::error_code& error) {
    // A cancelled wait arrives with an error and must not close anything; only a real expiry does.
    if (!error) socket.close();
  });
  context.run();
  return connected;
}

struct PreparedCore {
  std::string config;  // compact JSON, for the pipe only
  std::uint16_t http_port = 0;
  std::uint16_t metrics_port = 0;
};

std::expected<PreparedCore, std::string> prepare_core(const Server& server,
                                                      const CoreStartOptions& options,
                                                      const fs::path& asset_dir) {
  CoreConfigInput input{
      .bypass_ru = options.bypass_ru,
      .geo = can_query(asset_dir / "geoip.dat") && can_query(asset_dir / "geosite.dat"),
      .tun = options.tun,
      .kill_switch = options.kill_switch,
      .direct_apps = options.direct_apps};
  // The ports are only known to have been free a moment ago; nothing holds them until the core
  // binds them.
  const auto ports = take_core_ports();
  if (!ports) return std::unexpected(ports.error());
  input.http_port = (*ports)[0];
  input.socks_port = (*ports)[1];
  input.metrics_port = (*ports)[2];
  auto config = build_core_config(server.config, input);
  if (!config) return std::unexpected(config.error());
  return PreparedCore{write_json_compact(*config), input.http_port, input.metrics_port};
}

// The log's handle becomes the core's standard output and a duplicate of it its standard
// error; a failed duplication is the system's error text, not a failed spawn.
std::expected<os::Process, std::string> spawn_core(const CorePaths& paths,
                                                   const os::OutputFile& log) {
  const auto errors = log.duplicate();
  if (!errors) return std::unexpected(errors.error());
  // With "stdin:" the core reads its configuration from the pipe, so start_core writes no
  // configuration file.
  os::SpawnOptions spawn{.program = paths.core_exe,
                         .args = {"run", "-format", "json", "-c", "stdin:"},
                         .environment = {{kAssetEnvironmentVariable, paths.asset_dir.string()}}};
  auto process = os::spawn_process(spawn, log, *errors);
  if (!process) return std::unexpected("core_spawn: " + process.error());
  return process;
}

// Waits for the core's HTTP port; on failure the core is gone or killed.
std::expected<void, std::string> wait_until_ready(os::Process& process, std::uint16_t port,
                                                  const fs::path& log) {
  const auto deadline = std::chrono::steady_clock::now() + kReadyDeadline;
  for (;;) {
    // The exit check comes before the port check: if the core died because another program took
    // its port, that program would answer the connection and the start would look successful.
    if (process.try_wait()) return std::unexpected("core_exit: " + core_log_tail(log));
    if (port_accepts(port, kConnectAttempt)) return {};
    if (std::chrono::steady_clock::now() > deadline) {
      process.terminate();
      return std::unexpected("core_timeout: " + core_log_tail(log));
    }
    std::this_thread::sleep_for(kAttemptPause);
  }
}

}  // namespace

std::expected<std::uint16_t, std::string> free_local_port() {
  return os::free_loopback_port();
}

std::expected<std::array<std::uint16_t, 3>, std::string> take_core_ports(
    const PortSource& take_port) {
  std::array<std::uint16_t, 3> ports{};
  for (std::size_t taken = 0; taken < ports.size(); ++taken) {
    // A view of the ports already settled, empty for the first. If the source gives 5000, 5000,
    // 5001, 5002, the second slot rejects the repeated 5000 and takes 5001, and the result is
    // 5000, 5001, 5002 after four calls. The attempt limit keeps a source that repeats itself from
    // looping forever.
    const auto earlier = std::span(ports).first(taken);
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
      auto port = take_port();
      if (!port) return std::unexpected(port.error());
      ports[taken] = *port;
      if (std::ranges::find(earlier, *port) == earlier.end()) break;
    }
  }
  return ports;
}

std::string core_log_tail(const fs::path& file) {
  const auto bytes = read_file_bytes(file);
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  const std::string& text = *bytes;
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    // A carriage return is dropped only as part of a line ending; an unfinished last line keeps
    // its own.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Text ending in a line feed leaves nothing behind it, so "a\nb\n" counts as two lines, not
    // three.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  // With 10 lines this is 4, so the lines at indexes 4 to 9 are joined; with 6 or fewer it is 0
  // and the whole text is used.
  const auto first = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
  std::string tail;
  for (auto i = first; i < lines.size(); ++i) {
    if (i != first) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

std::expected<CoreProcess, std::string> start_core(const CorePaths& paths, const Server& server,
                                                   const CoreStartOptions& options) {
  if (!can_query(paths.core_exe)) return std::unexpected(std::string("core_missing"));
  auto prepared = prepare_core(server, options, paths.asset_dir);
  if (!prepared) return std::unexpected(prepared.error());
  std::error_code error = make_private_folder(paths.log_dir);
  if (error) return std::unexpected(error_code_text(error));
  // The result is deliberately not looked at: a leftover file that cannot be removed does not stop
  // the start.
  fs::remove(paths.log_dir / kStaleConfigFileName, error);
  const auto log_path = paths.log_dir / kCoreLogFileName;
  auto log = os::create_output_file(log_path);
  if (!log) return std::unexpected(log.error());
  auto process = spawn_core(paths, *log);
  *log = os::OutputFile{};  // the child holds its own copy
  if (!process) return std::unexpected(process.error());
  // Closing matters as much as writing: the core sees the end of its configuration only when the
  // pipe is closed.
  if (auto written = process->write_stdin_and_close(prepared->config); !written) {
    return std::unexpected("core_stdin: " + written.error());
  }
  if (auto ready = wait_until_ready(*process, prepared->http_port, log_path); !ready) {
    return std::unexpected(ready.error());
  }
  return CoreProcess{.child = std::move(*process),
                     .server_id = server.id,
                     .started = unix_millis_now(),
                     .http_port = prepared->http_port,
                     .metrics_port = prepared->metrics_port,
                     .tun = options.tun};
}

// Taking the record by value means the caller has to give it up. The kill comes before the wait,
// which would otherwise last as long as the core chose to run.
void stop_core(CoreProcess core) {
  core.child.terminate();
  core.child.close_stdin();
  (void)core.child.wait();
}

bool core_exited(CoreProcess& core) {
  return core.child.try_wait().has_value();
}

}  // namespace korvenal
