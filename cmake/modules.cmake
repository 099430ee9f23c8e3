# One static library per source folder, so the one-way dependencies between
# modules are enforced by the linker, plus helpers for tests, benchmarks and fuzzers.

function(korvenal_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# korvenal_module(<name> [DEPS <modules or libraries>...])
# Sources: src/<name>/*.cpp and src/<name>/linux/*.cpp (this platform's files).
function(korvenal_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp
       ${CMAKE_SOURCE_DIR}/src/${name}/linux/*.cpp
       ${CMAKE_SOURCE_DIR}/src/${name}/gtk/*.cpp)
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

# korvenal_test(<name> [LIBS ...] [SOURCES ...]): tests/<name>/*.cpp as one GoogleTest binary.
function(korvenal_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources AND NOT ARG_SOURCES)
    return()
  endif()
  add_executable(test_${name} ${sources} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    KORVENAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORVENAL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  korvenal_warnings(test_${name})
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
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
  endif()
endfunction()
