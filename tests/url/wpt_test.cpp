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

#include "util/unicode.h"
#include "util/url.h"

namespace korvenal {
namespace {

using nlohmann::json;

constexpr const char* kDataDir = KORVENAL_SOURCE_DIR "/../shared/testdata/url/";

// Cases expected to fail, by input and base, each with its reason. Keep it empty if possible.
const std::map<std::pair<std::string, std::string>, std::string> kKnownFailures = {};

// Where no ICU is at hand (Windows before 1903, Wine) domains go through the system's
// IdnToAscii, which maps transitionally, checks hyphens, empty labels and label lengths, and
// leaves the bidi and joiner rules unchecked. These hosts then come out differently, by input.
std::map<std::string, std::string> system_idn_differences() {
  const std::string transitional = "transitional mapping: ß, ς and joiners are not kept";
  std::string digits;
  for (int ten = 0; ten < 6; ++ten) digits += "0123456789";
  const std::string long_label = "x" + digits + "01";  // 63 characters
  std::string long_domain;                             // 253 characters before the last label
  for (int label = 0; label < 4; ++label) long_domain += digits.substr(0, 50) + ".";
  long_domain += digits.substr(0, 49) + ".\u00DF";
  return {
      {"https://fa\u00DF.ExAmPlE/", transitional},
      {"fa\u00DF.de", transitional},
      {"-x.\u00DF", transitional},
      {"x-.\u00DF", transitional},
      {"xn--zca.\u00DF", transitional},
      {"ab--c.\u00DF", transitional},
      {"\u03B2\u03CC\u03BB\u03BF\u03C2.com", transitional},
      {"\u0DC1\u0DCA\u200D\u0DBB\u0DD3", transitional},
      {"\u0DC1\u0DCA\u200D\u0DBB\u0DD3.com", transitional},
      {"\u0646\u0627\u0645\u0647\u200C\u0627\u06CC", transitional},
      {"\u0646\u0627\u0645\u0647\u200C\u0627\u06CC.com", transitional},
      {long_domain, transitional},
      {"a\u2020--", "hyphens are checked: a label may not end in one"},
      {"x..\u00DF", "an empty label is refused"},
      {long_label + "\u2020", "a label longer than 63 is refused"},
      {long_label + "x.\u00DF", "a label longer than 63 is refused"},
      {"xn--a.\u00DF", "a label that is not valid punycode is kept"},
      {"\u064Aa", "the bidi rule is not checked"},
      {"look\u05BEout.net", "the bidi rule is not checked"},
  };
}

// The known differences of the domain mapping at hand: none with full UTS #46.
const std::map<std::string, std::string>& idna_differences() {
  static const auto differences =
      unicode::has_full_uts46() ? std::map<std::string, std::string>{} : system_idn_differences();
  return differences;
}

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
    if (!kKnownFailures.contains({input, base}) && !idna_differences().contains(input)) {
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
    const bool known = kToAsciiNewerUnicode.contains(input) || idna_differences().contains(input);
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
