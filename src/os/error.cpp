/*
 * Pure string building: `os_error_text` looks the message up and picks one of these two forms.
 */
#include "os/error.h"

namespace korvenal::os {

std::string format_os_error(int code, std::string_view system_message) {
  const auto end = system_message.find_last_not_of(" \t\r\n\v\f");
  // A blank or empty message leaves nothing before " (os error 5)"; "Denied.\r\n" with 5 gives
  // "Denied. (os error 5)".
  system_message =
      end == std::string_view::npos ? std::string_view() : system_message.substr(0, end + 1);
  return std::string(system_message) + " (os error " + std::to_string(code) + ")";
}

std::string format_os_error_without_message(int code, std::string_view lookup_name,
                                            int lookup_error) {
  // On Linux, an unknown code 9999 gives "OS Error 9999 (strerror_r() returned error 22)", 22
  // being EINVAL.
  return "OS Error " + std::to_string(code) + " (" + std::string(lookup_name) +
         "() returned error " + std::to_string(lookup_error) + ")";
}

}  // namespace korvenal::os
