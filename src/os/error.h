// Operating-system error texts: "<system message> (os error <code>)".
#pragma once

#include <string>
#include <string_view>

namespace korvenal::os {

// The system's message for the code (trailing white space removed), " (os error ", the code
// and ")". A code the system has no message for gives
// "OS Error <code> (<lookup>() returned error <lookup's own code>)".
std::string os_error_text(int code);

// The calling thread's last OS error code (errno here, GetLastError on Windows).
int last_os_error();

// Builds the text from its pieces; the platform file supplies the lookup.
std::string format_os_error(int code, std::string_view system_message);
std::string format_os_error_without_message(int code, std::string_view lookup_name,
                                            int lookup_error);

}  // namespace korvenal::os
