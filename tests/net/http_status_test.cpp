/*
 * Checks that a status code is written as its number and standard phrase, and that codes without a
 * phrase, whether 299, 0 or 1000, get a fixed text in its place.
 */
#include "util/http_status.h"

#include <gtest/gtest.h>

namespace korvenal {
namespace {

TEST(HttpStatus, StandardPhrasesAndUnknownCodes) {
  const std::pair<int, std::string_view> cases[] = {
      {100, "100 Continue"},
      {204, "204 No Content"},
      {308, "308 Permanent Redirect"},
      {404, "404 Not Found"},
      {502, "502 Bad Gateway"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
      {0, "0 <unknown status code>"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {1000, "1000 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(http_status_text(status), text) << status;
  // The phrase on its own has no such fallback: an unlisted code gives no value.
  EXPECT_EQ(http_reason_phrase(418), std::nullopt);
}

}  // namespace
}  // namespace korvenal
