# What the Windows build leaves out for now, in one place. A module or a test folder comes
# off these lists once its windows/ files build: its line is simply deleted.
set(korvenal_windows_pending_modules
  lib       # needs the shell's embedded page and the web view host (WebView2)
)
set(korvenal_windows_pending_sources
  shell/asset_table.cpp shell/builder.cpp shell/config.cpp   # the embedded page: the host's
  update/package.cpp                # libzip
)
set(korvenal_windows_pending_tests
  e2e       # drives the Linux program under Xvfb
  fuzz
  net       # builds; its Wine run hangs now and then joining a thread pool (tests/net)
)

# Tests run through Wine, in a prefix of this build's own that each test run starts afresh.
set(KORVENAL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run ${KORVENAL_WINE_PREFIX})
