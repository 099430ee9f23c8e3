# One static library per source folder, so the one-way dependencies between
# modules are enforced by the linker, plus helpers for tests, benchmarks and fuzzers.

function(korvenal_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(WIN32)
    # MinGW's g++ 12 pairs Asio's coroutine frame delete with the global new and warns
    # wrongly; the frame's own operator new allocated it.
    target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete)
  endif()
endfunction()

# This platform's source folders inside each module.
if(WIN32)
  set(korvenal_platform_folders windows)
else()
  set(korvenal_platform_folders linux gtk)
endif()

# korvenal_module(<name> [DEPS <modules or libraries>...] [LINUX <libraries>...] [WINDOWS <libraries>...])
# Sources: src/<name>/*.cpp and this platform's folders (windows/, or linux/ and gtk/).
# LINUX and WINDOWS name the libraries that only that platform's files need.
function(korvenal_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;LINUX;WINDOWS" ${ARGN})
  set(globs ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  foreach(folder ${korvenal_platform_folders})
    list(APPEND globs ${CMAKE_SOURCE_DIR}/src/${name}/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  foreach(pending ${korvenal_windows_pending_sources})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${pending})
  endforeach()
  if(WIN32)
    list(APPEND ARG_DEPS ${ARG_WINDOWS})
  else()
    list(APPEND ARG_DEPS ${ARG_LINUX})
  endif()
  if(sources)
    add_library(korvenal_${name} STATIC ${sources})
    target_include_directories(korvenal_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(korvenal_${name} PUBLIC ${ARG_DEPS})
    korvenal_warnings(korvenal_${name})
  else()
    # Headers only so far.
    add_library(korvenal_${name} INTERFACE)
    target_include_directories(korvenal_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(korvenal_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Sets <result> to whether tests/<folder> is built here: not when it is on the Windows list of
# folders left out.
function(korvenal_test_folder_builds folder result)
  set(builds TRUE)
  if(folder IN_LIST korvenal_windows_pending_tests)
    set(builds FALSE)
  endif()
  set(${result} ${builds} PARENT_SCOPE)
endfunction()

# Marks tests that run under Wine as needing the fresh prefix (see tests/CMakeLists.txt), and
# those that share its proxy settings as taking turns (cmake/windows.cmake).
function(korvenal_platform_test name)
  if(WIN32)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
    if(name IN_LIST korvenal_windows_proxy_tests)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK user_proxy_settings)
    endif()
  endif()
endfunction()

# A GoogleTest binary under Wine passes only when it got to its summary and said nothing failed:
# a program that something ends early can leave Wine with exit code 0. The code still counts,
# through the words scripts/wine-run prints for it.
function(korvenal_gtest_outcome name)
  if(WIN32)
    set_tests_properties(${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\];wine-run: .* exited with code")
  endif()
endfunction()

# korvenal_test(<name> [ONLY_SOURCES] [LIBS ...] [SOURCES ...]): tests/<name>/*.cpp and the
# cases of this platform's folders (tests/<name>/windows/, or linux/ and gtk/) as one GoogleTest
# binary; with ONLY_SOURCES just the SOURCES, for a folder whose shared cases do not build on
# this platform yet.
function(korvenal_test name)
  cmake_parse_arguments(ARG "ONLY_SOURCES" "" "LIBS;SOURCES" ${ARGN})
  set(sources)
  if(NOT ARG_ONLY_SOURCES)
    set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(folder ${korvenal_platform_folders})
      list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${globs})
  endif()
  if(NOT sources AND NOT ARG_SOURCES)
    return()
  endif()
  list(APPEND sources ${ARG_SOURCES})
  list(REMOVE_DUPLICATES sources)
  add_executable(test_${name} ${sources})
  # Platform folders' cases include their folder's shared fixtures by bare name.
  target_include_directories(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    KORVENAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORVENAL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  korvenal_warnings(test_${name})
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  korvenal_platform_test(${name})
  korvenal_gtest_outcome(${name})
endfunction()

# korvenal_bench(<name> <source> [LIBS ...]): one Google Benchmark binary, not run by the tests.
function(korvenal_bench name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(bench_${name} ${source})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_compile_definitions(bench_${name} PRIVATE KORVENAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  korvenal_warnings(bench_${name})
endfunction()

# korvenal_fuzz_target(<name> [LIBS ...]): fuzz/<name>.cpp defines LLVMFuzzerTestOneInput.
# With KORVENAL_FUZZ it becomes a libFuzzer binary (fuzz_<name>); otherwise, in the normal
# test suite, a plain driver runs it over its seed corpus fuzz/corpus/<name>/.
function(korvenal_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(entry ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp)
  if(KORVENAL_FUZZ)
    add_executable(fuzz_${name} ${entry})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
    korvenal_warnings(fuzz_${name})
  elseif(KORVENAL_TESTS)
    add_executable(seed_${name} ${entry} ${CMAKE_SOURCE_DIR}/fuzz/seed_driver.cpp)
    target_link_libraries(seed_${name} PRIVATE ${ARG_LIBS})
    korvenal_warnings(seed_${name})
    add_test(NAME seed_${name} COMMAND seed_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    korvenal_platform_test(seed_${name})
  endif()
endfunction()
