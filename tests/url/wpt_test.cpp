// Runs the web-platform-tests URL parsing data (urltestdata.json, kept beside the repository
// in shared/testdata) through the parser and compares every component the URL API exposes.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "util/url.h"

namespace korvenal {
namespace {

using nlohmann::json;

constexpr const char* kDataPath = KORVENAL_SOURCE_DIR "/../shared/testdata/url/urltestdata.json";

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

TEST(WptUrl, EveryCaseMatchesTheTestData) {
  std::ifstream in(kDataPath);
  ASSERT_TRUE(in) << "missing " << kDataPath;
  json data = json::parse(in);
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

}  // namespace
}  // namespace korvenal
