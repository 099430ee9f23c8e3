// The user's base folders after the XDG Base Directory rules: a variable counts only when it
// holds an absolute path; otherwise the folder's default under an absolute HOME applies.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace korvenal::os {

enum class XdgDir { data, config, state, cache, runtime };

// The value of an environment variable, or null when it is unset.
using EnvLookup = std::function<const char*(const char* name)>;

// The kind's folder as env names it. The runtime folder has no default; none also when HOME
// is unset or relative.
std::optional<std::filesystem::path> xdg_dir(XdgDir kind, const EnvLookup& env);

// The same from this process's environment.
std::optional<std::filesystem::path> xdg_dir(XdgDir kind);

}  // namespace korvenal::os
