# The Windows program's resources (version information, manifest, icon), compiled by windres
# into one object that the program links, as do the tests that read them back. Their names
# and version come from the packaged configuration, the one source the Linux build embeds.
enable_language(RC)

set(resource_dir ${CMAKE_SOURCE_DIR}/src/shell/windows)
set(resource_gen ${CMAKE_BINARY_DIR}/generated/windows)
configure_file(${CMAKE_SOURCE_DIR}/config/korvenal.json ${resource_gen}/korvenal.json @ONLY)
file(READ ${resource_gen}/korvenal.json packaged_config)
string(JSON KORVENAL_PRODUCT_NAME GET ${packaged_config} productName)
string(JSON KORVENAL_VERSION GET ${packaged_config} version)
string(JSON KORVENAL_PACKAGE_NAME GET ${packaged_config} packageName)

# The numeric version has four 16-bit parts; ours has three, the fourth is 0.
if(NOT KORVENAL_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "version \"${KORVENAL_VERSION}\" is not three numbers")
endif()
set(KORVENAL_VERSION_NUMBERS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  if(part GREATER 65535)
    message(FATAL_ERROR "version \"${KORVENAL_VERSION}\" has a part above 65535")
  endif()
endforeach()

set(KORVENAL_MANIFEST_FILE ${resource_dir}/program.manifest)
set(KORVENAL_ICON_FILE ${CMAKE_SOURCE_DIR}/icons/icon.ico)
configure_file(${resource_dir}/program_identity.h.in ${resource_gen}/program_identity.h @ONLY)

add_library(korvenal_program_resources OBJECT ${resource_dir}/program.rc)
target_include_directories(korvenal_program_resources PRIVATE ${resource_gen})
# windres reports no dependencies of its own.
set_source_files_properties(${resource_dir}/program.rc PROPERTIES OBJECT_DEPENDS
  "${resource_gen}/program_identity.h;${KORVENAL_MANIFEST_FILE};${KORVENAL_ICON_FILE}")
