# What the Windows build leaves out, in one place: the web view host's part (it needs WebView2,
# which this build cannot have) and the test folders that belong to the Linux desktop.
set(korvenal_windows_pending_sources
  shell/asset_table.cpp shell/builder.cpp shell/config.cpp   # the embedded page: the host's
  lib/run.cpp                       # builds the shell, whose host is WebView2's
)
set(korvenal_windows_pending_tests
  e2e       # drives the Linux program under Xvfb
  fuzz
)

# Suites that change the user's proxy settings, or make requests that follow them: the
# settings are the prefix's, which every suite shares, so these never run at the same time.
set(korvenal_windows_proxy_tests api connect core lib net sub sysproxy update)

# Tests run through Wine, in a prefix of this build's own that each test run starts afresh.
set(KORVENAL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run ${KORVENAL_WINE_PREFIX})

include(${CMAKE_CURRENT_LIST_DIR}/windows-resources.cmake)
