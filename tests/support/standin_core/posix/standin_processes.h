// How many stand-in cores this process has running, for tests that must leave none behind.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace korvenal::testing {

// Live (not yet reaped or zombie) children of this process named like the core.
inline int running_cores() {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string pid, comm, state;
    long ppid = 0;
    if (!(stat >> pid >> comm >> state >> ppid)) continue;
    if (ppid == ::getpid() && comm == "(xray)" && state != "Z") ++count;
  }
  if (proc) ::closedir(proc);
  return count;
}

}  // namespace korvenal::testing
