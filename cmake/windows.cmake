# What the Windows build leaves out for now, in one place. A module or a test folder comes
# off these lists once its windows/ files build: its line is simply deleted.
set(korvenal_windows_pending_modules
  shell     # the web view host (WebView2) cannot be built or run here
  state     # needs shell
  connect   # needs state
  lib       # needs shell and state
)
set(korvenal_windows_pending_sources
  util/text.cpp util/url_host.cpp   # ICU: Windows reaches it through icu.dll
  net/curl_driver.cpp net/http.cpp  # libcurl: Windows has WinHTTP
  update/package.cpp                # libzip
)
set(korvenal_windows_pending_tests
  e2e       # drives the Linux program under Xvfb
  util url fuzz   # until util's ICU calls have their Windows side
  os net sub core sysproxy apps api launcher update
)

# Tests run through Wine, in a prefix of this build's own that each test run starts afresh.
set(KORVENAL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run ${KORVENAL_WINE_PREFIX})
