// Runs the web-platform-tests URL data kept beside the repository in shared/testdata through
// the parser: urltestdata.json compared on every component the URL API exposes, toascii.json
// on the host alone.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "util/url.h"

namespace korvenal {
namespace {

using nlohmann::json;

constexpr const char* kDataDir = KORVENAL_SOURCE_DIR "/../shared/testdata/url/";

// Cases expected to fail, by input and base, each with its reason. Keep it empty if possible.
const std::map<std::pair<std::string, std::string>, std::string> kKnownFailures = {};

std::string port_text(const Url& url) {
  return url.port ? std::to_string(*url.port) : "";
}

std::string prefixed(const char* mark, const std::optional<std::string>& part) {
  return part && !part->empty() ? mark + *part : "";
}

// The components as the URL API's getters show them.
std::map<std::string, std::string> components(const Url& url) {
  std::string hostname = url.host.value_or("");
  std::string host = url.port ? hostname + ":" + port_text(url) : hostname;
  return {{"href", url.href()},
          {"protocol", url.scheme + ":"},
          {"username", url.username},
          {"password", url.password},
          {"host", host},
          {"hostname", hostname},
          {"port", port_text(url)},
          {"pathname", url.path},
          {"search", prefixed("?", url.query)},
          {"hash", prefixed("#", url.fragment)}};
}

// Empty when the case passes, otherwise what went wrong.
std::string check_case(const json& test) {
  std::string input = test["input"];
  std::optional<Url> base;
  if (test.contains("base") && test["base"].is_string()) {
    base = parse_url(test["base"].get<std::string>());
    if (!base) return "base did not parse";
  }
  auto url = parse_url(input, base ? &*base : nullptr);
  bool expect_failure = test.value("failure", false);
  if (expect_failure) return url ? "parsed as " + url->href() + ", expected failure" : "";
  if (!url) return "failed, expected " + test["href"].get<std::string>();
  std::string problems;
  for (const auto& [name, actual] : components(*url)) {
    std::string expected = test[name];
    if (actual != expected) problems += name + " \"" + actual + "\" != \"" + expected + "\"; ";
  }
  return problems;
}

// The data file's entries, or an empty array (with a test failure) when it cannot be read.
json load_data(const std::string& name) {
  const std::string path = kDataDir + name;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "missing " << path;
    return json::array();
  }
  return json::parse(in);
}

TEST(WptUrl, EveryCaseMatchesTheTestData) {
  const json data = load_data("urltestdata.json");
  int passed = 0;
  int failed = 0;
  for (const auto& test : data) {
    if (!test.is_object()) continue;  // comment lines
    std::string input = test["input"];
    std::string base = test.contains("base") && test["base"].is_string() ? test["base"] : "";
    auto problem = check_case(test);
    if (problem.empty()) {
      ++passed;
      continue;
    }
    ++failed;
    if (!kKnownFailures.contains({input, base})) {
      ADD_FAILURE() << "input " << json(input).dump() << " base " << json(base).dump() << ": "
                    << problem;
    }
  }
  std::cout << "wpt-url: " << passed << " passed, " << failed << " failed\n";
}

// Hosts whose mapping changed in Unicode 15.1 and 16; Debian 12's ICU 72 predates both, so
// its IDNA tables still give the older answer.
const std::set<std::string> kToAsciiNewerUnicode = {
    "look\u180Eout.net",  // Mongolian vowel separator: now ignored
    "look\u206Bout.net",  // activate symmetric swapping: now ignored
    "\u04C0.com",         // Ӏ Cyrillic palochka: now mapped to its small letter
    "\U0002F868.com",     // a CJK compatibility ideograph now mapped to 㛼
    "\u2183.com",         // Ↄ reversed capital C: now mapped to its small letter
    "\u1E9E.com",         // ẞ capital sharp s: now mapped to ß rather than "ss"
    "\u1E9E.foo.com",
};

// Empty when the host comes out as expected, otherwise what came out.
std::string check_host(const json& test) {
  const std::string input = test["input"];
  const auto url = parse_url("https://" + input + "/x");
  if (test["output"].is_null()) return url ? "parsed as " + url->href() + ", expected failure" : "";
  const std::string expected = test["output"];
  if (!url) return "failed, expected " + expected;
  const std::string host = url->host.value_or("");
  return host == expected ? "" : "host \"" + host + "\" != \"" + expected + "\"";
}

TEST(WptUrl, EveryHostMatchesTheToAsciiData) {
  int passed = 0;
  int failed = 0;
  for (const auto& test : load_data("toascii.json")) {
    if (!test.is_object()) continue;  // comment lines
    const std::string input = test["input"];
    const auto problem = check_host(test);
    const bool known = kToAsciiNewerUnicode.contains(input);
    problem.empty() ? ++passed : ++failed;
    if (!problem.empty() && !known) {
      ADD_FAILURE() << "input " << json(input).dump() << ": " << problem;
    } else if (problem.empty() && known) {
      ADD_FAILURE() << "input " << json(input).dump()
                    << " passes now: take it off the known failures";
    }
  }
  std::cout << "wpt-toascii: " << passed << " passed, " << failed << " failed\n";
}

}  // namespace
}  // namespace korvenal
