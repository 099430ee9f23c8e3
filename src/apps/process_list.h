// What the listing of running programs needs from the operating system; the platform file
// supplies each one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvenal {

// The image path of every process that can be read, in the system's process order (here: by
// process id, from /proc/<pid>/exe; an image whose file was deleted is left out). Paths are
// the system's bytes, not necessarily valid UTF-8.
std::vector<std::string> running_image_paths();

// The value of WINDIR, or none when it is unset or not valid text.
std::optional<std::string> system_folder_variable();

// The path of our own executable, or none.
std::optional<std::string> own_executable_path();

// The system's own folders, used when WINDIR names none. Here: "/usr/sbin/", "/sbin/",
// "/usr/libexec/", "/usr/lib/systemd/" and "/lib/systemd/" (daemons and helpers the user did
// not start), not /usr/bin or /usr/lib as a whole, where browsers and other programs a user
// would pick are installed.
std::vector<std::string> platform_system_prefixes();

}  // namespace korvenal
