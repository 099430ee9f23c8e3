/*
 * Finds a base folder in two steps: the variable of the kind asked for, then a default below HOME.
 * Both values pass the same check before use. The environment comes in as a function, so the same
 * steps run on the process's own variables or on a caller's.
 */
#include "os/xdg.h"

#include <cstdlib>

namespace korvenal::os {
namespace {

struct Rule {
  const char* variable;
  const char* under_home;  // null: no default
};

Rule rule_of(XdgDir kind) {
  switch (kind) {
    case XdgDir::data:
      return {"XDG_DATA_HOME", ".local/share"};
    case XdgDir::config:
      return {"XDG_CONFIG_HOME", ".config"};
    case XdgDir::state:
      return {"XDG_STATE_HOME", ".local/state"};
    case XdgDir::cache:
      return {"XDG_CACHE_HOME", ".cache"};
    case XdgDir::runtime:
      return {"XDG_RUNTIME_DIR", nullptr};
  }
  return {"", nullptr};
}

// Null, empty and relative values all give none, which the caller treats as unset.
std::optional<std::filesystem::path> absolute(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> xdg_dir(XdgDir kind, const EnvLookup& env) {
  const Rule rule = rule_of(kind);
  if (auto named = absolute(env(rule.variable))) return named;
  if (rule.under_home == nullptr) return std::nullopt;
  auto home = absolute(env("HOME"));
  if (!home) return std::nullopt;
  // With HOME at /home/u and no usable XDG_CONFIG_HOME, config gives /home/u/.config.
  return *home / rule.under_home;
}

std::optional<std::filesystem::path> xdg_dir(XdgDir kind) {
  return xdg_dir(kind, [](const char* name) { return std::getenv(name); });
}

}  // namespace korvenal::os
