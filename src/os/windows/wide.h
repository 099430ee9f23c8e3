// Text between the program's UTF-8 and the Windows API's UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace korvenal::os {

// Unpaired surrogates become U+FFFD.
std::string utf8_from_wide(std::wstring_view text);
// Invalid UTF-8 becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view text);

}  // namespace korvenal::os
