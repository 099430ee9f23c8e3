// The phone-book listing over a scripted stand-in for RasEnumEntriesW: Wine's phone book is
// always empty, so the retry for a larger buffer can only be driven this way.
#include "sysproxy/windows/ras_entries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <raserror.h>

#include <algorithm>
#include <optional>
#include <ostream>

namespace korvenal {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;

// One answer of the stand-in: its result, and either the size it asks for (with
// ERROR_BUFFER_TOO_SMALL) or the names it fills in and the count it reports.
struct Answer {
  DWORD result = ERROR_SUCCESS;
  DWORD bytes_needed = 0;
  std::vector<std::u16string> names;
  std::optional<DWORD> count;  // the number of names when not given
};

Answer too_small(DWORD bytes_needed) {
  return Answer{ERROR_BUFFER_TOO_SMALL, bytes_needed, {}, std::nullopt};
}

// The count can be given apart from the names, so that an answer may report more entries than it
// fills in, such as 4 with a single name.
Answer filled(std::vector<std::u16string> names, std::optional<DWORD> count = std::nullopt) {
  return Answer{ERROR_SUCCESS, 0, std::move(names), count};
}

Answer failed(DWORD result) {
  return Answer{result, 0, {}, std::nullopt};
}

struct Listing {
  const char* what;
  std::vector<Answer> answers;
  std::vector<RasEntryName> names;
  std::vector<DWORD> bytes_offered;  // per call
};

// GoogleTest finds this by argument-dependent lookup and prints the row's title instead of the raw
// bytes of the struct.
void PrintTo(const Listing& listing, std::ostream* out) {
  *out << listing.what;
}

// Hands out its answers in order, one per call, and logs what each call offered so that the test
// can check the caller's side as well.
class ScriptedPhoneBook {
 public:
  explicit ScriptedPhoneBook(std::vector<Answer> answers) : answers_(std::move(answers)) {}

  DWORD operator()(RASENTRYNAMEW* entries, DWORD* bytes, DWORD* count) {
    // Whole entries only: an offer of 1048 bytes holds one entry.
    const std::size_t capacity = *bytes / kRasEntryNameSize;
    bytes_offered.push_back(*bytes);
    // Read before anything is filled in, because the caller has to set dwSize itself, and here in
    // each entry it offers.
    for (std::size_t at = 0; at < capacity; ++at) entry_sizes.push_back(entries[at].dwSize);
    // The offer is already logged, so a call beyond the script shows up as an extra element of
    // bytes_offered.
    if (answers_.empty()) return ERROR_CANNOT_OPEN_PHONEBOOK;  // a third call
    // A copy, since the erase below would leave a reference dangling.
    const Answer answer = answers_.front();
    answers_.erase(answers_.begin());
    if (answer.result == ERROR_BUFFER_TOO_SMALL) *bytes = answer.bytes_needed;
    if (answer.result != ERROR_SUCCESS) return answer.result;
    for (std::size_t at = 0; at < std::min(capacity, answer.names.size()); ++at) {
      const std::u16string& name = answer.names[at];
      // No NUL is written after the name, so a shorter name ends properly only if the caller
      // passed a zeroed buffer.
      std::copy_n(name.begin(), std::min<std::size_t>(name.size(), RAS_MaxEntryName + 1),
                  entries[at].szEntryName);
    }
    *count = answer.count.value_or(static_cast<DWORD>(answer.names.size()));
    return ERROR_SUCCESS;
  }

  std::vector<DWORD> bytes_offered;
  std::vector<DWORD> entry_sizes;

 private:
  std::vector<Answer> answers_;
};

const std::u16string kFullName(RAS_MaxEntryName + 1, u'x');  // no room left for a NUL

class PhoneBookListing : public ::testing::TestWithParam<Listing> {};

TEST_P(PhoneBookListing, GivesTheNamesWithAtMostOneRetry) {
  const Listing& listing = GetParam();
  ScriptedPhoneBook phone_book(listing.answers);

  // The lambda refers to phone_book, so the logs checked below fill up in this object and not in a
  // copy of it.
  const std::vector<RasEntryName> names =
      read_ras_entry_names([&](RASENTRYNAMEW* entries, DWORD* bytes, DWORD* count) {
        return phone_book(entries, bytes, count);
      });

  EXPECT_THAT(names, ElementsAreArray(listing.names)) << listing.what;
  EXPECT_THAT(phone_book.bytes_offered, ElementsAreArray(listing.bytes_offered)) << listing.what;
  // Each also holds for an empty list, but every row expects a first offer of 1048 bytes, which
  // logs at least one size.
  EXPECT_THAT(phone_book.entry_sizes, Each(kRasEntryNameSize)) << listing.what;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PhoneBookListing,
    ::testing::Values(
        Listing{"no entries", {filled({})}, {}, {1048}},
        Listing{"one entry, no retry", {filled({u"Office VPN"})}, {u"Office VPN"}, {1048}},
        Listing{"several entries after one retry",
                {too_small(3 * 1048), filled({u"Office VPN", u"Dial-up", u"Мой"})},
                {u"Office VPN", u"Dial-up", u"Мой"},
                {1048, 3 * 1048}},
        Listing{"a needed size below two entries gives one",
                {too_small(2095), filled({u"Only"})},
                {u"Only"},
                {1048, 1048}},
        Listing{"a needed size of nothing still gives one entry",
                {too_small(0), filled({})},
                {},
                {1048, 1048}},
        Listing{"too small twice gives none",
                {too_small(2 * 1048), too_small(3 * 1048)},
                {},
                {1048, 2 * 1048}},
        Listing{"another error gives none", {failed(ERROR_CANNOT_OPEN_PHONEBOOK)}, {}, {1048}},
        Listing{"a count beyond the buffer is cut to the buffer",
                {filled({u"First"}, 4)},
                {u"First"},
                {1048}},
        Listing{"a name filling its whole field is taken whole",
                {filled({kFullName})},
                {kFullName},
                {1048}},
        Listing{"an empty name stays", {filled({u""})}, {u""}, {1048}}));

}  // namespace
}  // namespace korvenal
