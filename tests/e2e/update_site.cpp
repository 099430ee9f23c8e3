// A loopback update site: serves the files of a folder at their relative paths, read anew on
// every request (so the manifest can be written once the port is known), and 404 for the rest.
// Prints "port <n>" once it listens, then runs until SIGTERM or SIGINT.
//   korvenal_update_site <folder>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "http_server/http_server.h"
#include "util/file.h"

namespace {

namespace fs = std::filesystem;
using korvenal::test::Reply;
using korvenal::test::Request;

Reply serve(const fs::path& folder, const Request& request) {
  const auto& target = request.target;
  if (request.method != "GET" || !target.starts_with('/') || target.find("..") != std::string::npos)
    return Reply{.status = 404};
  auto bytes = korvenal::read_file_bytes(folder / target.substr(1));
  if (!bytes) return Reply{.status = 404};
  return Reply{.body = std::move(*bytes)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[1];
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  // Blocked before the server's threads start, so that they inherit the mask and sigwait
  // below is the only taker.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  korvenal::test::HttpServer site{[&](const Request& request) { return serve(folder, request); }};
  std::printf("port %u\n", site.port());
  std::fflush(stdout);
  int taken = 0;
  sigwait(&stops, &taken);
  return 0;
}
