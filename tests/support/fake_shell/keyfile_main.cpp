// Runs the tests against a private keyfile settings store in temporary XDG folders, so the
// desktop's own proxy settings are never read or changed; aborts if GIO picked another store.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "test_env.h"

int main(int argc, char** argv) {
  korvenal::testing::TempDir home;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    std::filesystem::create_directories(home.path() / name);
    ::setenv(name, (home.path() / name).c_str(), 1);
  }
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  GSettingsBackend* backend = g_settings_backend_get_default();
  const std::string_view type = G_OBJECT_TYPE_NAME(backend);
  g_object_unref(backend);
  if (type != "GKeyfileSettingsBackend") {
    std::fprintf(stderr, "settings store is not the private keyfile one; not running\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
