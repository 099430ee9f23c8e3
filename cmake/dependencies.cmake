# Libraries come from the system's packages (scripts/debian-packages.txt); nothing is vendored.
# Each platform's file defines the same targets where both have the library: korvenal_asio,
# nlohmann_json::nlohmann_json, korvenal_gcrypt and, for the tests, GTest::gtest/gmock/gtest_main.
find_package(Threads REQUIRED)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/dependencies-windows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/dependencies-linux.cmake)
endif()

# Standalone Asio is header-only.
target_compile_definitions(korvenal_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(korvenal_asio INTERFACE Threads::Threads)

if(KORVENAL_BENCH)
  find_package(benchmark REQUIRED)
endif()
