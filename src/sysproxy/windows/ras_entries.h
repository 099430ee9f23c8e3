// The names of the user's RAS phone-book entries (dial-up and VPN connections), read with the
// one retry that Windows asks for when the first buffer is too small.
#pragma once

#include <windows.h>
// After <windows.h>, which it needs.
#include <ras.h>

#include <functional>
#include <vector>

#include "sysproxy/system_proxy.h"

namespace korvenal {

// The size of one RASENTRYNAMEW on 64-bit Windows, as RasEnumEntriesW checks it.
inline constexpr DWORD kRasEntryNameSize = 1048;

// One call of RasEnumEntriesW on the default phone book: the entries to fill, their size in
// bytes (on ERROR_BUFFER_TOO_SMALL it comes back as the size needed) and the entries written.
using RasEnumerate = std::function<DWORD(RASENTRYNAMEW* entries, DWORD* bytes, DWORD* count)>;

// The entry names in the system's order. Any failure, a second ERROR_BUFFER_TOO_SMALL (entries
// added between the two calls) included, gives none.
std::vector<RasEntryName> read_ras_entry_names(const RasEnumerate& enumerate);

// RasEnumEntriesW itself.
DWORD enumerate_phone_book(RASENTRYNAMEW* entries, DWORD* bytes, DWORD* count);

}  // namespace korvenal
