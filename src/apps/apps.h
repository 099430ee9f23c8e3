// The programs running on this machine, offered for the setting directApps: each program once,
// by its lower-case file name, with the path of one running copy; programs in the system's
// folders and in the client's own folder are left out.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korvenal {

struct App {
  std::string name;  // the image's file name, lower-cased
  std::string path;  // the image's full path, case unchanged

  bool operator==(const App&) const = default;
};

// Image paths longer than this (in UTF-16 units) are left out, as the Windows query's buffer
// of 1024 units with its terminating NUL cannot hold them.
inline constexpr std::size_t kMaxImagePathUnits = 1023;

// The lower-cased prefixes of paths left out. The system's: WINDIR when it is set, not empty and
// valid UTF-8, otherwise the platform's system folders (see apps/process_list.h). Then the
// folder holding our own executable, when there is one. Prefixes are compared as text, so
// "c:\windows" leaves out "c:\windows.old\..." too.
std::vector<std::string> excluded_prefixes(const std::optional<std::string>& windir,
                                           const std::optional<std::string>& own_executable);

// The programs among the image paths, given in the system's process order: the first path met
// keeps a name; sorted by name bytes.
std::vector<App> filter_apps(const std::vector<std::string>& image_paths,
                             const std::vector<std::string>& excluded_prefixes);

// The programs running now; empty when no process can be read.
std::vector<App> running_apps();

// [{"name":...,"path":...}, ...]
nlohmann::ordered_json apps_json(const std::vector<App>& apps);

}  // namespace korvenal
