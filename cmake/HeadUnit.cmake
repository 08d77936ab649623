# Shared build helpers.

# hu_add_gtest(<name> SOURCES <files...> LIBS <libs...> [TIMEOUT <s>])
# One GoogleTest executable per component test file group, registered with
# CTest. Every test has a bound so a deadlock fails fast instead of hanging.
function(hu_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Only one environment entry fits here (the list separator splits the
  # property); libraries are found beside the programs (<build>/lib). The
  # label is the program's name, so `ctest -L` selects one program's tests.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "HEADUNIT_BINPATH=${CMAKE_BINARY_DIR}/bin"
               LABELS ${name})
endfunction()

set(HU_EMBED_RESOURCE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResource.cmake)

# hu_add_resources(<target> TYPE <type> ID <number|NAME> FILE <file>)
# Embeds a file in a program or shared library at build time; the layer registers
# it when the module loads, for FindResource/LoadResource under the
# module's HMODULE (a program's own under GetModuleHandle(NULL)).
function(hu_add_resources target)
  cmake_parse_arguments(R "" "TYPE;ID;FILE" "" ${ARGN})
  if(NOT R_TYPE OR "${R_ID}" STREQUAL "" OR NOT R_FILE)
    message(FATAL_ERROR "hu_add_resources(${target} TYPE <type> ID <id> FILE <file>): missing argument")
  endif()
  get_filename_component(file ${R_FILE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  string(MD5 hash "${R_TYPE}|${R_ID}")
  string(SUBSTRING ${hash} 0 8 hash)
  string(MAKE_C_IDENTIFIER "${target}_${R_TYPE}_${R_ID}_${hash}" stem)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/hu_resources/${stem}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DTYPE=${R_TYPE} -DID=${R_ID} -P ${HU_EMBED_RESOURCE_SCRIPT}
    DEPENDS ${file} ${HU_EMBED_RESOURCE_SCRIPT}
    COMMENT "Embedding ${R_TYPE} ${R_ID} in ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# hu_add_fuzz_targets(INSTRUMENT <library> LIBS <libs...> TARGETS <names...>
#                     [INCLUDES <dirs...>])
# libFuzzer targets <name>.cpp of the calling folder, built into
# <build>/fuzz, with the library under test compiled for coverage. Left out,
# with a note, when the compiler offers no libFuzzer (only clang does). For
# fuzz/ folders, which are added when HU_FUZZ is on.
function(hu_add_fuzz_targets)
  cmake_parse_arguments(F "" "INSTRUMENT" "LIBS;TARGETS;INCLUDES" ${ARGN})
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  check_cxx_source_compiles("
#include <cstddef>
#include <cstdint>
extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }" HU_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT HU_HAVE_LIBFUZZER)
    message(STATUS "${CMAKE_CURRENT_SOURCE_DIR}: the compiler offers no libFuzzer; its fuzz targets are left out")
    return()
  endif()
  target_compile_options(${F_INSTRUMENT} PRIVATE -fsanitize=fuzzer-no-link)
  foreach(target ${F_TARGETS})
    add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${target}.cpp)
    target_link_libraries(${target} PRIVATE ${F_LIBS})
    target_include_directories(${target} PRIVATE ${F_INCLUDES})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endfunction()
