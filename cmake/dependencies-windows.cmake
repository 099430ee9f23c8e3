# The Windows build's libraries. Debian packages MinGW builds of libgcrypt only; curl, ICU,
# GIO, brotli, libsecret, GTK, WebKit, the app indicator and libzip have Windows counterparts
# in the system itself (WinHTTP, icu.dll, the registry, Credential Manager, ...) or are not
# built here. Asio and nlohmann are header-only, but their headers sit in /usr/include, which
# MinGW must not search (its C headers would shadow the Windows ones): a private folder of
# symlinks to just those headers stands in for it.
set(header_links ${CMAKE_BINARY_DIR}/header-links)
file(MAKE_DIRECTORY ${header_links})
foreach(entry asio asio.hpp nlohmann)
  file(CREATE_LINK /usr/include/${entry} ${header_links}/${entry} SYMBOLIC)
endforeach()

# Asio picks its thread type by whether winpthreads' headers came before its own, which differs
# from one source file to the next; files that disagree break each other's thread objects (a
# join that never returns). Every file gets the POSIX one, as the standard library's threads are.
add_compile_definitions(ASIO_HAS_PTHREADS=1)

add_library(korvenal_asio INTERFACE)
target_include_directories(korvenal_asio SYSTEM INTERFACE ${header_links})
target_link_libraries(korvenal_asio INTERFACE ws2_32 mswsock)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${header_links})

# Static archives, so gpg-error comes after gcrypt.
find_library(gcrypt_archive NAMES libgcrypt.a REQUIRED)
find_library(gpg_error_archive NAMES libgpg-error.a REQUIRED)
add_library(korvenal_gcrypt INTERFACE)
target_link_libraries(korvenal_gcrypt INTERFACE ${gcrypt_archive} ${gpg_error_archive} ws2_32)

if(KORVENAL_TESTS)
  # Debian ships googletest as source; build it with this toolchain.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gmock gtest_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
