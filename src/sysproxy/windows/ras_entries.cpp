/*
 * Turns the RAS phone book into plain UTF-16 names. read_ras_entry_names calls the function it is
 * given with room for one entry, calls it once more with a larger buffer if that was too small,
 * and then cuts each filled record down to its name.
 */
#include "sysproxy/windows/ras_entries.h"

#include <raserror.h>

#include <algorithm>
#include <iterator>

namespace korvenal {
namespace {

static_assert(sizeof(RASENTRYNAMEW) == kRasEntryNameSize);

std::vector<RASENTRYNAMEW> empty_entries(std::size_t count) {
  std::vector<RASENTRYNAMEW> entries(count);  // zeroed
  // RasEnumEntriesW tells the structure's version from dwSize, so it must be set before the call.
  for (RASENTRYNAMEW& entry : entries) entry.dwSize = kRasEntryNameSize;
  return entries;
}

// Up to the first NUL; a name that fills the whole field without one is taken whole.
RasEntryName name_of(const RASENTRYNAMEW& entry) {
  const wchar_t* first = entry.szEntryName;
  const wchar_t* last = std::find(first, first + std::size(entry.szEntryName), L'\0');
  return RasEntryName(first, last);
}

}  // namespace

std::vector<RasEntryName> read_ras_entry_names(const RasEnumerate& enumerate) {
  std::vector<RASENTRYNAMEW> entries = empty_entries(1);
  DWORD bytes = kRasEntryNameSize;
  DWORD count = 0;
  DWORD result = enumerate(entries.data(), &bytes, &count);
  if (result == ERROR_BUFFER_TOO_SMALL) {
    // A needed size of 3144 bytes gives 3144 / 1048 = 3 entries; the minimum of one keeps a real
    // record behind data().
    entries = empty_entries(std::max<DWORD>(bytes / kRasEntryNameSize, 1));
    bytes = static_cast<DWORD>(entries.size()) * kRasEntryNameSize;
    result = enumerate(entries.data(), &bytes, &count);
  }
  if (result != ERROR_SUCCESS) return {};

  std::vector<RasEntryName> names;
  const std::size_t filled = std::min<std::size_t>(count, entries.size());
  for (std::size_t at = 0; at < filled; ++at) names.push_back(name_of(entries[at]));
  return names;
}

DWORD enumerate_phone_book(RASENTRYNAMEW* entries, DWORD* bytes, DWORD* count) {
  return RasEnumEntriesW(nullptr, nullptr, entries, bytes, count);
}

}  // namespace korvenal
