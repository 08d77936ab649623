# Shared build helpers.

# hu_add_gtest(<name> SOURCES <files...> LIBS <libs...> [TIMEOUT <s>]
#              [SHARED_SUITE <suite> [ALONE <tests...>]])
# One GoogleTest executable per component test file group, registered with
# CTest. Every test has a bound so a deadlock fails fast instead of hanging.
# SHARED_SUITE: a suite whose fixture is built once per process runs as one
# CTest test "<suite>.InOneProcess", so its costly set-up is paid once; the
# ALONE tests (those that end the shared fixture) stay one process each.
function(hu_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;SHARED_SUITE" "SOURCES;LIBS;ALONE" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT HU_TESTS_IN_ALL)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  set(filter "*")
  if(T_SHARED_SUITE)
    set(filter "-${T_SHARED_SUITE}.*")
    list(JOIN T_ALONE ":" alone)
    add_test(NAME ${T_SHARED_SUITE}.InOneProcess COMMAND ${name} "--gtest_filter=${T_SHARED_SUITE}.*-${alone}")
    set(own ${T_SHARED_SUITE}.InOneProcess)
    foreach(test ${T_ALONE})
      add_test(NAME ${test} COMMAND ${name} "--gtest_filter=${test}")
      list(APPEND own ${test})
    endforeach()
  endif()
  # Only one environment entry fits here (the list separator splits the
  # property); libraries are found beside the programs (<build>/lib). The
  # label is the program's name, so `ctest -L` selects one program's tests.
  set(properties TIMEOUT ${T_TIMEOUT} ENVIRONMENT "HEADUNIT_BINPATH=${CMAKE_BINARY_DIR}/bin" LABELS ${name})
  if(own)
    set_tests_properties(${own} PROPERTIES ${properties})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_FILTER "${filter}"
    PROPERTIES ${properties})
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
  # A rule only builds for targets of its own folder: a target of another
  # folder (a component adding to the program's objects) gets a step here.
  get_target_property(target_dir ${target} SOURCE_DIR)
  if(NOT target_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    add_custom_target(${stem}_gen DEPENDS ${out})
    add_dependencies(${target} ${stem}_gen)
  endif()
endfunction()

# hu_add_fuzzer(<name> SOURCES <files...> LIBS <libs...>)
# A fuzz target in <build>/fuzz: with libFuzzer in the fuzz preset
# (HU_FUZZ, clang; scripts/fuzz runs campaigns), or with a replay main under
# the build's own compiler and sanitizers (HU_FUZZ_REPLAY, the ci preset).
# Its committed seed corpus, fuzz/corpus/<name> of the calling folder, is
# replayed once by CTest under the label "fuzz", so an input that once
# crashed stays fixed.
if(HU_FUZZ AND HU_FUZZ_REPLAY)
  message(FATAL_ERROR "HU_FUZZ and HU_FUZZ_REPLAY cannot be combined: a target has one main")
endif()
if(HU_FUZZ OR HU_FUZZ_REPLAY)
  add_custom_target(fuzz_targets)
endif()
if(HU_FUZZ_REPLAY)
  add_library(hu_fuzz_replay OBJECT ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay.cpp)
endif()
function(hu_add_fuzzer name)
  if(NOT HU_FUZZ AND NOT HU_FUZZ_REPLAY)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  # Seeds beside the target: <component>/fuzz/corpus/<name>, whether the
  # target is declared in the component's list file or in its fuzz/ folder.
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  endif()
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name}: no seed corpus in ${corpus}")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets ${name})
  if(HU_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # Every file of the corpus once; -runs=0 adds no mutated runs.
    add_test(NAME ${name}.corpus COMMAND ${name} -runs=0 ${corpus})
  else()
    target_link_libraries(${name} PRIVATE hu_fuzz_replay)
    add_test(NAME ${name}.corpus COMMAND ${name} ${corpus})
  endif()
  set_tests_properties(${name}.corpus PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# hu_relocatable_paths(): every definition of a target of the project that
# names a folder of this source or build tree as a string, NAME="<folder>/x",
# becomes NAME=hu_test::ProjectPath(<build?>, "x"), found at run time
# (platform/tests/source_paths.h, included into the target). Objects then
# hold no clone's folder, and the compiler cache serves another clone.
function(hu_relocatable_paths)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(targets)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(own DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${own})
    list(APPEND dirs ${subdirs})
  endwhile()
  foreach(target ${targets})
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(NOT definitions)
      continue()
    endif()
    set(changed FALSE)
    set(result)
    foreach(definition ${definitions})
      if(definition MATCHES "^([A-Za-z0-9_]+)=\"${CMAKE_BINARY_DIR}(/[^\"]*)?\"$")
        set(name ${CMAKE_MATCH_1})
        string(REGEX REPLACE "^/" "" relative "${CMAKE_MATCH_2}")
        set(definition "${name}=hu_test::ProjectPath(true, \"${relative}\")")
        set(changed TRUE)
      elseif(definition MATCHES "^([A-Za-z0-9_]+)=\"${CMAKE_SOURCE_DIR}(/[^\"]*)?\"$")
        set(name ${CMAKE_MATCH_1})
        string(REGEX REPLACE "^/" "" relative "${CMAKE_MATCH_2}")
        set(definition "${name}=hu_test::ProjectPath(false, \"${relative}\")")
        set(changed TRUE)
      endif()
      list(APPEND result "${definition}")
    endforeach()
    if(changed)
      set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "${result}")
      target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
      target_compile_options(${target} PRIVATE -include source_paths.h)
    endif()
  endforeach()
endfunction()
