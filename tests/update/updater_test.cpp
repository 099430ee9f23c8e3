/*
 * Takes Updater from its configuration to a finished install. The fixture holds a key pair whose
 * public half goes into the configuration, so the tests can sign packages that the updater
 * accepts. Installing is tested on bytes in memory, while check and download run against a local
 * HTTP server that stops in the middle of an answer. Those two calls are coroutines, and
 * run_on_runtime turns them into blocking ones with a time limit.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <mutex>

#include "http_server/http_server.h"
#include "update_kit.h"

namespace korvenal::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::make_zip;
using testing::read_file;
using testing::write_file;

TEST(ContentLength, OnlyAPlainUnsignedDecimalCounts) {
  struct Case {
    std::optional<std::string_view> header;
    std::optional<std::uint64_t> length;
  };
  // 18446744073709551615 is the largest 64-bit value; one more must give no length instead of
  // wrapping round to 0. An absent header and an empty one both mean that the length is unknown.
  const Case cases[] = {
      {"0", 0},
      {"12345", 12345},
      {"18446744073709551615", 18446744073709551615u},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5,5", std::nullopt},
      {"0x10", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain_content_length(c.header), c.length) << c.header.value_or("(none)");
  }
}

class UpdaterSetUp : public ::testing::Test {
 protected:
  // Returns a fresh, valid configuration each time, so a test can alter its copy freely. The
  // running version 0.7.6 is older than the 0.8.0 that the tests offer.
  UpdaterConfig config() const {
    return {{"https://korvenal.example/desktop/latest.json"},
            keys_.public_key_base64(),
            "0.7.6",
            dir_.path() / "Korvenal" / "korvenal"};
  }
  testing::MinisignKeyPair keys_;
  testing::TempDir dir_;
};

TEST_F(UpdaterSetUp, RefusesAConfigurationItCannotTrust) {
  // The unchanged configuration has to pass first; otherwise the refusals below would not show
  // that the one changed field caused them.
  EXPECT_TRUE(Updater::create(config()).has_value());
  struct Case {
    const char* name;
    std::function<void(UpdaterConfig&)> change;
    // Only the beginning is compared, since more detail may follow it.
    std::string error_start;
  };
  // Cutting the key to 40 characters keeps whole base64 groups, so it still decodes, but to 30
  // bytes, fewer than the 42 of a minisign public key.
  const Case cases[] = {
      {"no endpoint", [](UpdaterConfig& c) { c.endpoints.clear(); },
       "no update endpoint is configured"},
      {"not a URL", [](UpdaterConfig& c) { c.endpoints = {"latest.json"}; },
       "invalid update endpoint"},
      {"empty key", [](UpdaterConfig& c) { c.public_key.clear(); }, "invalid updater public key: "},
      {"key not base64", [](UpdaterConfig& c) { c.public_key = "***"; },
       "invalid updater public key: "},
      {"key of the wrong shape", [](UpdaterConfig& c) { c.public_key.resize(40); },
       "invalid updater public key: "},
      {"running version not semver", [](UpdaterConfig& c) { c.running_version = "0.7"; },
       "invalid version \"0.7\""},
  };
  for (const auto& c : cases) {
    auto changed = config();
    c.change(changed);
    auto updater = Updater::create(changed);
    ASSERT_FALSE(updater.has_value()) << c.name;
    EXPECT_TRUE(updater.error().starts_with(c.error_start)) << c.name << ": " << updater.error();
  }
}

TEST_F(UpdaterSetUp, InstallChecksTheSignatureAgainOverTheBytesItInstalls) {
  write_file(dir_.path() / "Korvenal" / "korvenal", "old program");
  const auto package = make_zip({{"korvenal", "new program", 0100755}});
  // The signature in the offer is made over package alone, so no other bytes can match it.
  const Offer offer{
      "0.8.0",
      std::nullopt,
      {"https://korvenal.example/k.zip", parse_minisign_signature(keys_.sign(package)).value()}};
  auto updater = Updater::create(config()).value();

  auto other = make_zip({{"korvenal", "other program", 0100755}});
  auto refused = updater.install(offer, other);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "signature verification failed");
  EXPECT_EQ(read_file(dir_.path() / "Korvenal" / "korvenal"), "old program");

  // The same updater and offer now succeed, which shows that the refusal came from the bytes and
  // that a refused attempt does not block a later one.
  ASSERT_TRUE(updater.install(offer, package).has_value());
  EXPECT_EQ(read_file(dir_.path() / "Korvenal" / "korvenal"), "new program");
}

// A head and a few bytes, then silence on an open connection.
constexpr const char* kStalledAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nPK";

// The result of an updater call made on a runtime of its own; none when it has not come after
// a long while, as a stall with no limit never ends.
template <typename Result>
std::optional<Result> run_on_runtime(asio::awaitable<Result> call) {
  asio::thread_pool pool(2);
  auto future = asio::co_spawn(pool, std::move(call), asio::use_future);
  // 20 seconds is far above the 300 ms stall limit used below. On this return the destructor of
  // the pool stops it and joins its threads, so a call still waiting is dropped and not waited
  // for.
  if (future.wait_for(20s) != std::future_status::ready) return std::nullopt;
  // Rethrows here, on the test's thread, if the coroutine ended with an exception.
  return future.get();
}

// The manifest's JSON text for one package of this platform.
std::string manifest_for(const std::string& url, const std::string& signature) {
  std::string escaped;
  // A signature has several lines, and JSON allows no raw line break in a string, so each becomes
  // a backslash and an n. Nothing else is escaped: the URL and the signature must contain no
  // quotes or backslashes.
  for (char c : signature) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  return R"({"version": "0.8.0", "platforms": {"linux-x86_64": {"url": ")" + url +
         R"(", "signature": ")" + escaped + R"("}}})";
}

TEST_F(UpdaterSetUp, AManifestOrPackageServerThatStopsSendingFailsAtTheStallLimit) {
  // Guards manifest, which the handler reads while the test changes it. Both are declared before
  // the server because the handler holds references to them.
  std::mutex mutex;
  std::string manifest;  // empty: the manifest stalls too
  test::HttpServer server([&](const test::Request& request) -> test::Reply {
    std::lock_guard lock(mutex);
    if (request.target == "/latest.json" && !manifest.empty()) return {.body = manifest};
    // Promises 1000 bytes, sends two and keeps the connection open, so the client sees neither the
    // end of the body nor a close. "/k.zip" always gets this answer.
    return {.raw = kStalledAnswer, .hang_after = true};
  });
  const auto package = make_zip({{"korvenal", "new program", 0100755}});
  {
    std::lock_guard lock(mutex);
    // Filled in only now because the package URL contains the address of the running server.
    manifest = manifest_for(server.url("/k.zip"), keys_.sign(package));
  }
  auto settings = config();
  settings.endpoints = {server.url("/latest.json")};
  settings.stall_timeout = 300ms;
  const auto updater = Updater::create(settings).value();

  auto offer = run_on_runtime(updater.check());
  ASSERT_TRUE(offer.has_value());
  ASSERT_TRUE(offer->has_value() && offer->value().has_value()) << offer->error();
  // The three stars unwrap, in turn, the time limit's optional, the expected result of check and
  // the optional offer inside it.
  auto downloaded = run_on_runtime(updater.download(***offer, [](std::size_t, auto) {}));
  ASSERT_TRUE(downloaded.has_value()) << "the download never ended";
  ASSERT_FALSE(downloaded->has_value());
  EXPECT_EQ(downloaded->error(), "no data received for 300 milliseconds");

  {
    std::lock_guard lock(mutex);
    // From here on the manifest request stalls too, so the same limit is tested on check.
    manifest.clear();
  }
  offer = run_on_runtime(updater.check());
  ASSERT_TRUE(offer.has_value()) << "the manifest request never ended";
  ASSERT_FALSE(offer->has_value());
  EXPECT_EQ(offer->error(), "no data received for 300 milliseconds");
}

}  // namespace
}  // namespace korvenal::update
