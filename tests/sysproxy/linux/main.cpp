// Every test here runs against a private keyfile settings store, never the machine's own
// desktop settings: the store is chosen before the first GIO call and checked.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sysproxy/system_proxy.h"
#include "test_env.h"

namespace {

void use_private_settings_store(const std::filesystem::path& home) {
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    std::filesystem::create_directories(home / name);
    ::setenv(name, (home / name).c_str(), 1);
  }
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);

  // As in the program, the proxy backend is the first to use the store, so the store is made in
  // the backend's own main context.
  (void)korvenal::query_system_proxy();
  GSettingsBackend* backend = g_settings_backend_get_default();
  const std::string_view type = G_OBJECT_TYPE_NAME(backend);
  g_object_unref(backend);
  if (type != "GKeyfileSettingsBackend") {
    std::fprintf(stderr, "settings store is %.*s, not the keyfile one; not running\n",
                 static_cast<int>(type.size()), type.data());
    std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  korvenal::testing::TempDir home;
  use_private_settings_store(home.path());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
