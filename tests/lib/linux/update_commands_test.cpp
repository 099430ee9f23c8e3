/*
 * Runs check_update and install_update against a loopback site that serves a manifest and a signed
 * package. An install passes through fixed stages: read the manifest, download, verify the
 * signature, write the reconnect marker if connected, tear down the connection, swap the program
 * and restart. The tests stop it at different stages and check what has changed by then on disk,
 * in the log, in the events and in the connection. A successful install ends in a restart and
 * never answers, which the helpers report as an empty outcome.
 */
#include "lib/update_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "http_server/http_server.h"
#include "lib_fixture.h"
#include "update_kit.h"

namespace korvenal {
namespace {

namespace fs = std::filesystem;
using shell::Json;
using test::Reply;
using test::Request;
using testing::make_zip;
using testing::MinisignKeyPair;
using testing::read_file;
using testing::read_lines;
using testing::write_file;

using Answer = std::expected<shell::Answer, std::string>;

// Enough bytes that the download arrives in several pieces.
std::string incompressible_bytes(std::size_t size) {
  // The fixed seed gives the same bytes on every run, and compression cannot shrink them, so the
  // package stays close to 300000 bytes.
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// The mode 0100755 marks a regular file that its owner may write and everyone may read and run.
const std::string kNewPackage = make_zip(
    {{"korvenal", "new program", 0100755}, {"core/xray", incompressible_bytes(300000), 0100755}});

// The operator's site on loopback: a manifest and packages, each path answering as set.
class UpdateSite {
 public:
  UpdateSite() : server_([this](const Request& request) { return answer(request); }) {}

  // Setting a path again replaces its reply, also while the server is running.
  void serve(const std::string& path, std::function<Reply()> reply) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(reply);
  }
  void serve_body(const std::string& path, std::string body) {
    // The body is captured by value because the reply is made later, after this call has returned.
    serve(path, [body] {
      Reply reply;
      reply.body = body;
      return reply;
    });
  }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  // The route is copied under the lock but run outside it, so a reply that waits, as in the test
  // of two installs, does not block serve() or other requests. The path must match exactly; an
  // unknown one answers 404.
  Reply answer(const Request& request) {
    std::function<Reply()> route;
    {
      std::lock_guard lock(mutex_);
      auto found = routes_.find(request.target);
      if (found != routes_.end()) route = found->second;
    }
    if (route) return route();
    Reply missing;
    missing.status = 404;
    return missing;
  }

  std::mutex mutex_;
  std::map<std::string, std::function<Reply()>> routes_;
  // Declared last so that it starts after the mutex and the routes exist and stops before they are
  // destroyed; its handler uses both.
  test::HttpServer server_;
};

class UpdateCommands : public testing::LibTest {
 protected:
  // Some tests call this again for each case, so it puts back the old program files, the endpoint,
  // the key and the offer. It does not reset the restart count, app.log, a connected core or
  // has_updater; those loops do that themselves.
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      // A proxy named in the environment could catch the requests meant for the loopback site.
      unsetenv(name);
    }
    write_file(program_dir() / "korvenal", "old program");
    write_file(program_dir() / "core" / "xray", "old core");
    app.updater_plugin.endpoint_list = {site.url("/desktop/latest.json")};
    app.updater_plugin.key = keys_->public_key_base64();
    app.updater_plugin.program = program_dir() / "korvenal";
    offer("0.8.0", "Faster connect", kNewPackage, keys_->sign(kNewPackage));
    set_up(true);
    // Events sent during the start must not count as the update's.
    app.clear_events();
  }

  fs::path program_dir() const { return root() / "Korvenal"; }

  // Publishes a manifest for this platform whose package is served at "/k.zip".
  void offer(const std::string& version, std::optional<std::string> notes, std::string package,
             const std::string& signature) {
    // The signature comes from the caller and is not checked against the package here, so a test
    // can publish a pair that does not match.
    Json manifest = {
        {"version", version},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", site.url("/k.zip")}, {"signature", signature}}}}}};
    // Missing notes are published as an explicit null rather than left out.
    manifest["notes"] = notes ? Json(*notes) : Json();
    site.serve_body("/desktop/latest.json", manifest.dump());
    // Overwrites any reply set for "/k.zip", so a test with a reply of its own must set it after
    // the offer.
    site.serve_body("/k.zip", std::move(package));
  }

  // Starts install_update; its answer, if it ever comes, lands in the future.
  std::future<Answer> start_install() {
    // Only the callback keeps the promise once this function returns. If the command drops the
    // callback unanswered, the promise breaks and the future throws, which is how outcome()
    // recognises a restart.
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    shell::Invocation call{"install_update", Json::object(), "main",
                           [answer](Answer a) { answer->set_value(std::move(a)); }};
    EXPECT_TRUE(invoke_handler(app, call));
    return future;
  }

  // The install's answer, or none when it ended without answering (the restart's case).
  static std::optional<Answer> outcome(std::future<Answer>& answer) {
    try {
      // A future gives its result once, so outcome() may be called only once for each install.
      return answer.get();
    } catch (const std::future_error&) {
      return std::nullopt;
    }
  }

  std::vector<std::string> update_log() const {
    std::vector<std::string> lines;
    if (!fs::exists(data_dir() / "app.log")) return lines;
    for (const auto& line : read_lines(data_dir() / "app.log")) {
      // Cuts off everything up to the first space, the stamp before the message. A line without a
      // space is kept whole, since npos + 1 wraps to 0.
      auto message = line.substr(line.find(' ') + 1);
      if (message.starts_with("update: ")) lines.push_back(message);
    }
    return lines;
  }

  std::vector<Json> progress() const {
    std::vector<Json> payloads;
    for (const auto& event : app.events_named("update-progress")) payloads.push_back(event.payload);
    return payloads;
  }

  void expect_old_program_whole() const {
    EXPECT_EQ(read_file(program_dir() / "korvenal"), "old program");
    EXPECT_EQ(read_file(program_dir() / "core" / "xray"), "old core");
  }

  bool marker_present() const { return fs::exists(data_dir() / "reconnect-after-update"); }
  bool connected() {
    return state().core_process.with([](const auto& core) { return core.has_value(); });
  }

  const MinisignKeyPair* keys_ = &testing::trusted_keys();
  const MinisignKeyPair* other_keys_ = &testing::other_keys();
  UpdateSite site;
};

TEST_F(UpdateCommands, CheckOffersOnlyAHigherVersion) {
  struct Case {
    const char* version;
    std::optional<std::string> notes;
    const char* answer;  // compact JSON
  };
  // The running version is 0.7.6. An equal or lower version gives null, and so does 0.7.6-rc.1,
  // because a pre-release ranks below its release. 0.8.0-beta.2 is still above 0.7.6 and is
  // offered. Having no update is a normal answer here, while install_update turns it into the
  // error "no_update".
  const Case cases[] = {
      {"0.7.6", "same", "null"},
      {"0.7.5", "one patch lower", "null"},
      {"0.7.6-rc.1", "running numbers with a pre-release", "null"},
      {"0.8.0-beta.2", "pre-release of a higher minor",
       R"({"notes":"pre-release of a higher minor","version":"0.8.0-beta.2"})"},
      {"0.7.7", std::nullopt, R"({"notes":null,"version":"0.7.7"})"},
  };
  for (const auto& c : cases) {
    offer(c.version, c.notes, kNewPackage, keys_->sign(kNewPackage));
    auto answer = invoke("check_update", Json::object());
    ASSERT_TRUE(answer.has_value()) << c.version << ": " << answer.error();
    EXPECT_EQ(answer->dump(), c.answer) << c.version;
  }
  EXPECT_TRUE(update_log().empty());
}

TEST_F(UpdateCommands, CheckAnswersTheUpdatersErrors) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error_start;
  };
  // Each case breaks one thing, and both commands must fail with the same error, since an install
  // begins with the same check.
  const Case cases[] = {
      {"manifest missing",
       [&] { site.serve("/desktop/latest.json", [] { return Reply{.status = 404}; }); },
       "Update manifest request failed with status: 404 Not Found"},
      {"manifest not JSON", [&] { site.serve_body("/desktop/latest.json", "<html>"); },
       "invalid update manifest: "},
      {"no package for this platform",
       [&] {
         site.serve_body("/desktop/latest.json",
                         Json{{"version", "0.8.0"}, {"platforms", Json::object()}}.dump());
       },
       "the update has no package for linux-x86_64"},
      {"key that does not parse", [&] { app.updater_plugin.key = "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"; },
       "invalid updater public key: "},
      {"no endpoint", [&] { app.updater_plugin.endpoint_list.clear(); },
       "no update endpoint is configured"},
      {"endpoint not http", [&] { app.updater_plugin.endpoint_list = {"file:///etc/passwd"}; },
       "invalid update endpoint \"file:///etc/passwd\""},
      {"no plug-in", [&] { app.has_updater = false; }, "the updater plug-in is not installed"},
  };
  for (const auto& c : cases) {
    // Undoes what the previous case arranged.
    SetUp();
    c.arrange();
    for (const char* command : {"check_update", "install_update"}) {
      auto answer = invoke(command, Json::object());
      ASSERT_FALSE(answer.has_value()) << c.name << " " << command;
      EXPECT_TRUE(answer.error().starts_with(c.error_start)) << c.name << ": " << answer.error();
    }
    // SetUp leaves this flag alone, so it is put back here for the next round.
    app.has_updater = true;
  }
  // None of these failures gets as far as the "downloading" line.
  EXPECT_TRUE(update_log().empty());
}

TEST_F(UpdateCommands, InstallWithoutAnUpdateAnswersNoUpdateAndLogsNothing) {
  offer("0.7.6", std::nullopt, kNewPackage, keys_->sign(kNewPackage));
  EXPECT_EQ(invoke("install_update", Json::object()), Answer(std::unexpected("no_update")));
  EXPECT_TRUE(update_log().empty());
  // No "conn" event means the connection was not torn down for an update that does not exist.
  EXPECT_TRUE(app.events_named("conn").empty());
}

TEST_F(UpdateCommands, InstallDownloadsVerifiesSwapsAndRestartsInBothSignatureForms) {
  for (bool legacy : {false, true}) {
    SetUp();
    offer("0.8.0", "notes", kNewPackage, keys_->sign(kNewPackage, legacy));
    auto answer = start_install();
    // An empty outcome means the install ended in the restart and gave no answer.
    EXPECT_FALSE(outcome(answer).has_value()) << "legacy=" << legacy;
    EXPECT_EQ(app.restarts, 1);
    // Reset by hand, so that the second round again expects exactly one restart.
    app.restarts = 0;

    EXPECT_EQ(read_file(program_dir() / "korvenal"), "new program");
    // Nothing under this name may remain beside the program folder after the swap.
    EXPECT_FALSE(fs::exists(root() / "Korvenal.update"));
    EXPECT_EQ(update_log(),
              (std::vector<std::string>{"update: downloading 0.8.0", "update: installing 0.8.0"}));
    // Removes this round's lines, because the next round again expects exactly two.
    fs::remove(data_dir() / "app.log");

    auto pieces = progress();
    ASSERT_GE(pieces.size(), 2u);
    std::uint64_t last = 0;
    for (const auto& piece : pieces) {
      // The page receives "got" as the first member, so the order is checked in the text.
      EXPECT_EQ(piece.dump().find("{\"got\":"), 0u) << piece.dump();
      // Starting from 0, every report must be larger than the one before: no empty first report
      // and no repeats. The last one equals the package size.
      EXPECT_GT(piece["got"].get<std::uint64_t>(), last);
      EXPECT_EQ(piece["total"], kNewPackage.size());
      last = piece["got"].get<std::uint64_t>();
    }
    EXPECT_EQ(last, kNewPackage.size());
    // Nothing was connected: no marker, but the teardown ran.
    EXPECT_FALSE(marker_present());
    EXPECT_EQ(app.events_named("conn"), (std::vector<testing::SentEvent>{{"conn", false}}));
    write_file(program_dir() / "korvenal", "old program");
    write_file(program_dir() / "core" / "xray", "old core");
  }
}

TEST_F(UpdateCommands, ProgressWithoutContentLengthHasANullTotal) {
  site.serve("/k.zip", [] {
    Reply reply;
    // Without a Content-Length the body ends when the connection closes, so the full size is
    // unknown until then and every total stays null.
    reply.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kNewPackage;
    return reply;
  });
  auto answer = start_install();
  EXPECT_FALSE(outcome(answer).has_value());
  EXPECT_EQ(app.restarts, 1);
  auto pieces = progress();
  ASSERT_FALSE(pieces.empty());
  for (const auto& piece : pieces) EXPECT_TRUE(piece["total"].is_null()) << piece.dump();
  EXPECT_EQ(pieces.back()["got"], kNewPackage.size());
}

TEST_F(UpdateCommands, AFailedDownloadChangesNothingButTheLog) {
  // Splits the text but keeps each newline, so joining the parts gives the same text again:
  // "a\nb\n" becomes "a\n" and "b\n".
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t start = 0; start < text.size();) {
      auto end = text.find('\n', start);
      out.push_back(text.substr(start, end - start + 1));
      start = end + 1;
    }
    return out;
  };
  auto tampered_comment = lines(keys_->sign(kNewPackage));
  // The third line of a minisign signature is the trusted comment, which the fourth line signs
  // separately. The package's own signature still matches, so this case reaches the later check.
  tampered_comment[2] = "trusted comment: timestamp:9 file:other.zip\n";
  auto signed_by = [&](std::vector<std::string> parts) {
    std::string text;
    for (auto& part : parts) text += part;
    return text;
  };
  const std::string good_signature = keys_->sign(kNewPackage);
  struct Case {
    const char* name;
    std::string signature;
    std::function<Reply()> package;
    std::string error;  // empty: any text
  };
  // The 500 case sends the reason "Oops", yet the error carries the standard text for the status:
  // the wording follows the code, not the server.
  const Case cases[] = {
      {"404", good_signature, [] { return Reply{.status = 404}; },
       "Download request failed with status: 404 Not Found"},
      {"500", good_signature, [] { return Reply{.status = 500, .reason = "Oops"}; },
       "Download request failed with status: 500 Internal Server Error"},
      {"tampered package", good_signature,
       [] {
         // Works on a copy, since the package is shared by all tests. One flipped bit keeps the
         // length, so only the signature can reveal the change.
         auto bytes = kNewPackage;
         bytes[bytes.size() / 2] ^= 1;
         return Reply{.body = bytes};
       },
       "signature verification failed"},
      {"another key's signature", other_keys_->sign(kNewPackage),
       [] { return Reply{.body = kNewPackage}; }, "the signature was made by another key"},
      {"tampered trusted comment", signed_by(tampered_comment),
       [] { return Reply{.body = kNewPackage}; }, "trusted comment verification failed"},
      {"truncated download", good_signature,
       [] {
         // Promises the full length but sends half of it. The failure comes from the transfer
         // itself, so its wording is left open.
         return Reply{
             .raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kNewPackage.size()) +
                    "\r\n\r\n" + kNewPackage.substr(0, kNewPackage.size() / 2)};
       },
       ""},
  };
  for (const auto& c : cases) {
    SetUp();
    connect_core("s0", false);
    offer("0.8.0", "notes", kNewPackage, c.signature);
    // Must follow offer(), which has just set the intact package for the same path.
    site.serve("/k.zip", c.package);
    auto answer = invoke("install_update", Json::object());
    ASSERT_FALSE(answer.has_value()) << c.name;
    if (c.error.empty()) {
      EXPECT_FALSE(answer.error().empty()) << c.name;
    } else {
      EXPECT_EQ(answer.error(), c.error) << c.name;
    }
    EXPECT_EQ(update_log(), std::vector<std::string>{"update: downloading 0.8.0"}) << c.name;
    // The connection is ended only after the package is verified, so a failed download leaves the
    // user connected, with no marker and no "conn" event.
    EXPECT_TRUE(connected()) << c.name;
    EXPECT_FALSE(marker_present()) << c.name;
    EXPECT_TRUE(app.events_named("conn").empty()) << c.name;
    EXPECT_EQ(app.restarts, 0) << c.name;
    expect_old_program_whole();
    fs::remove(data_dir() / "app.log");
    if (auto core = state().core_process.take()) stop_core(std::move(*core));
  }
}

TEST_F(UpdateCommands, AFailedInstallLeavesTheProgramDisconnectedWithTheMarker) {
  // Correctly signed but without the program, so it passes verification and fails only at the
  // install stage.
  const auto without_program = make_zip({{"core/xray", "new core", 0100755}});
  offer("0.8.0", "notes", without_program, keys_->sign(without_program));
  connect_core("s0", false);
  EXPECT_EQ(invoke("install_update", Json::object()),
            Answer(std::unexpected("the update package has no korvenal")));
  EXPECT_FALSE(connected());
  // The marker is written before the swap and stays after the failure, so the next start can still
  // reconnect.
  EXPECT_EQ(read_file(data_dir() / "reconnect-after-update"), "1");
  EXPECT_EQ(testing::permissions_of(data_dir() / "reconnect-after-update"),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(app.events_named("conn"), (std::vector<testing::SentEvent>{{"conn", false}}));
  EXPECT_EQ(update_log(),
            (std::vector<std::string>{"update: downloading 0.8.0", "update: installing 0.8.0"}));
  EXPECT_EQ(app.restarts, 0);
  // The package does hold a new core, but it must not be put in place without the program.
  expect_old_program_whole();
}

TEST_F(UpdateCommands, AnInstallWhileConnectedReconnectsAtTheNextStart) {
  connect_core("s0", false);
  auto answer = start_install();
  EXPECT_FALSE(outcome(answer).has_value());
  EXPECT_EQ(app.restarts, 1);
  EXPECT_FALSE(connected());
  EXPECT_EQ(read_file(data_dir() / "reconnect-after-update"), "1");

  // The next start, in the same data folder.
  auto_connect.store(false);
  testing::FakeApp next;
  next.data_dir = data_dir();
  ASSERT_TRUE(setup_app(next, true).has_value());
  // The start uses up the marker, so it reconnects once and not at every later start.
  EXPECT_FALSE(marker_present());
  EXPECT_TRUE(auto_connect.load());
}

TEST_F(UpdateCommands, ASecondInstallWhileOneRunsIsRefusedAtOnce) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> downloading;
  site.serve("/k.zip", [&, released] {
    // A promise can be set only once, so this reply also relies on the package being requested a
    // single time; the refused install must not ask for it.
    downloading.set_value();
    released.wait();
    return Reply{.body = kNewPackage};
  });
  auto first = start_install();
  // Waits until the first install is really downloading, so the second call is certain to overlap
  // it.
  downloading.get_future().wait();
  EXPECT_EQ(invoke("install_update", Json::object()), Answer(std::unexpected(kUpdateRunningError)));
  release.set_value();
  // The refusal does not disturb the first install, which finishes and restarts once released.
  EXPECT_FALSE(outcome(first).has_value());
  EXPECT_EQ(app.restarts, 1);
}

TEST(UpdateCommandsWithoutState, InstallAnswersTheMissingStateError) {
  testing::FakeApp bare;
  std::promise<Answer> answer;
  shell::Invocation call{"install_update", Json::object(), "main",
                         [&](Answer a) { answer.set_value(std::move(a)); }};
  ASSERT_TRUE(invoke_handler(bare, call));
  // Waits for the answer, so the error may also come from another thread.
  EXPECT_EQ(answer.get_future().get(),
            Answer(std::unexpected("state not managed for the command `install_update`")));
}

}  // namespace
}  // namespace korvenal
