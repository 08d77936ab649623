# Shared build helpers.

# hu_add_gtest(<name> SOURCES <files...> LIBS <libs...> [TIMEOUT <s>]
#              [EACH_TEST_ALONE] [ALONE <tests...>] [SHARED_SUITE <suite>]
#              [WAITING] [GROUP_SIZE <n>])
# One GoogleTest executable per component test file group, registered with
# CTest. Every test has a bound (TIMEOUT, per test) so a deadlock fails fast
# instead of hanging. The tests of a suite run a few to a process (see
# HuTestGroups.cmake): CTest names such a group after its suite
# ("<suite>" or "<suite>#<n>"); ALONE tests, and every test of an
# EACH_TEST_ALONE program, keep a process of their own. SHARED_SUITE: a
# suite whose fixture is built once per process runs whole as
# "<suite>.InOneProcess". GROUP_SIZE: at most n tests to a process, for a
# program whose tests each last many seconds (a program run end to end),
# where a process costs little beside them and a long chain of them in one
# process would hold up the end of a test run.
#
# Each test takes places of the resource "cpu", which scripts/test offers
# two per core: a test that computes takes two ("cpu:2", also the tests
# added by hand), a test of a WAITING program one. Such a program's tests
# spend most of their time waiting for other processes or for time to pass
# (under 40 % of a core each, measured under the sanitizers), so two of
# them share a core's places, or one shares them with a computing test.
# A plain `ctest -j N` ignores the places.
function(hu_add_gtest name)
  cmake_parse_arguments(T "EACH_TEST_ALONE;WAITING" "TIMEOUT;SHARED_SUITE;GROUP_SIZE" "SOURCES;LIBS;ALONE" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_GROUP_SIZE)
    set(T_GROUP_SIZE ${HU_TEST_GROUP_SIZE})
  endif()
  add_executable(${name} ${T_SOURCES})
  hu_test_bodies_unoptimised(${T_SOURCES})
  hu_gcc_check_sources(${name} ${T_SOURCES})
  if(TARGET hu_test_pch_file)
    add_dependencies(${name} hu_test_pch_file)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} hu_failure_summary GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT HU_TESTS_IN_ALL)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  # The list is written when the program is linked and read by CTest. The
  # label is the program's name, so `ctest -L` selects one program's tests;
  # libraries are found beside the programs (<build>/lib).
  list(JOIN T_ALONE "|" alone)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_groups.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${name}> -D OUT=${list_file} -D LABEL=${name}
            -D TIMEOUT=${T_TIMEOUT} -D ENV=HEADUNIT_BINPATH=${CMAKE_BINARY_DIR}/bin -D CHUNK=${T_GROUP_SIZE}
            -D EACH=${T_EACH_TEST_ALONE} "-D ALONE=${alone}" "-D SHARED=${T_SHARED_SUITE}"
            -D WAITING=${T_WAITING} -P ${HU_TEST_GROUPS_SCRIPT}
    BYPRODUCTS ${list_file}
    VERBATIM)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${HU_TEST_GROUPS_SCRIPT})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${list_file}]==])\n"
    "  include([==[${list_file}]==])\n"
    "else()\n"
    "  add_test([=[${name}_NOT_BUILT]=] ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# hu_test_bodies_unoptimised(<sources...>): in the sanitizer builds, the
# test files themselves (test_*.cpp) compile at -O0. Their code runs little
# next to the code under test, which keeps -O1, but optimising their many
# small test bodies under the sanitizers' instrumentation took half the
# build's compile time.
function(hu_test_bodies_unoptimised)
  if(NOT HU_SANITIZE AND NOT HU_TSAN)
    return()
  endif()
  foreach(source ${ARGN})
    get_filename_component(file ${source} NAME)
    if(file MATCHES "^test_.*\\.cpp$")
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -O0 ${HU_TEST_PCH_OPTION})
      if(HU_TEST_PCH)
        set_property(SOURCE ${source} APPEND PROPERTY OBJECT_DEPENDS ${HU_TEST_PCH})
      endif()
    endif()
  endforeach()
endfunction()

# With clang, those test files also read GoogleTest and GoogleMock from one
# precompiled header, built with their flags, instead of parsing them again
# (a third of a test file's compile). It is precompiled from the installed
# header itself, not from a file of this build folder: the precompiled
# header then names no folder of this clone, and the compiler cache serves
# it, and every test file that reads it, to another clone.
if((HU_SANITIZE OR HU_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_path(HU_GMOCK_INCLUDE_DIR gmock/gmock.h REQUIRED)
  set(hu_gmock_header ${HU_GMOCK_INCLUDE_DIR}/gmock/gmock.h)
  add_library(hu_test_pch OBJECT ${hu_gmock_header})
  set_source_files_properties(${hu_gmock_header} PROPERTIES LANGUAGE CXX)
  # As the test files of a program: position-independent for an
  # executable, -O0, GoogleTest's own definitions, and -pthread, which some
  # programs have from their libraries and all then take.
  set_target_properties(hu_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(hu_test_pch PRIVATE -fPIE -O0 -pthread -Xclang -fno-pch-timestamp -x c++-header)
  target_link_libraries(hu_test_pch PRIVATE GTest::gtest GTest::gmock)
  # Under a name of its own, which the test files depend on.
  set(HU_TEST_PCH ${CMAKE_BINARY_DIR}/test_pch/gmock.pch)
  add_custom_command(OUTPUT ${HU_TEST_PCH}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:hu_test_pch> ${HU_TEST_PCH}
    DEPENDS $<TARGET_OBJECTS:hu_test_pch>
    VERBATIM)
  add_custom_target(hu_test_pch_file DEPENDS ${HU_TEST_PCH})
  set(HU_TEST_PCH_OPTION -pthread -include-pch ${HU_TEST_PCH})
endif()

# hu_std_pch(): in the sanitizer builds with clang, the other hand-written
# C++ sources read the standard library's headers from a precompiled header
# too (on two cold cores the ci build takes 9 % less time, the tsan build
# 10 %). Clang takes a precompiled header only when it was made with the
# options that shape the language as the source's (position-independent
# code for a library or an executable, default or hidden visibility,
# threads: -pthread, which some targets have from their libraries, all
# then take), so there is one for each kind of target the project has; a
# target of another kind compiles without one. Each is precompiled from an
# installed header with the others included, so that, as the test files'
# one, it names no folder of this clone. Called once every folder was added.
function(hu_std_pch)
  if(NOT (HU_SANITIZE OR HU_TSAN) OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  set(headers algorithm array atomic bit cctype cerrno charconv chrono climits clocale cmath condition_variable
      csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cwchar cwctype deque exception filesystem
      fstream functional future iterator limits list map memory mutex new optional random set sstream stdexcept
      string string_view system_error thread tuple type_traits unordered_map utility vector)
  set(includes)
  foreach(header ${headers})
    list(APPEND includes "SHELL:-include ${header}")
  endforeach()
  find_file(HU_STD_PCH_MAIN string PATHS ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} NO_DEFAULT_PATH REQUIRED)
  set_source_files_properties(${HU_STD_PCH_MAIN} PROPERTIES LANGUAGE CXX)
  add_custom_target(hu_std_pch_files)
  foreach(kind library executable hidden)
    set(target hu_std_pch_${kind})
    add_library(${target} OBJECT ${HU_STD_PCH_MAIN})
    target_compile_options(${target} PRIVATE -pthread -Xclang -fno-pch-timestamp ${includes} -x c++-header)
    if(kind STREQUAL "executable")
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${target} PRIVATE -fPIE)
    elseif(kind STREQUAL "hidden")
      set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    endif()
    set(file ${CMAKE_BINARY_DIR}/std_pch/${kind}.pch)
    add_custom_command(OUTPUT ${file}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:${target}> ${file}
      DEPENDS $<TARGET_OBJECTS:${target}>
      VERBATIM)
    add_custom_target(${target}_file DEPENDS ${file})
    add_dependencies(hu_std_pch_files ${target}_file)
  endforeach()

  hu_project_targets(targets)
  foreach(target ${targets})
    hu_std_pch_kind(${target} kind)
    if(NOT kind)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES HU_STD_PCH ${CMAKE_BINARY_DIR}/std_pch/${kind}.pch)
    add_dependencies(${target} hu_std_pch_files)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      get_source_file_property(options ${path} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      # Generated sources (embedded resources) read hardly any header; the
      # test files read the test files' precompiled header.
      if(path MATCHES "^${CMAKE_BINARY_DIR}/" OR "-include-pch" IN_LIST options)
        continue()
      endif()
      # Set once per folder for all the targets there that compile it: each
      # takes the header of its own kind, or none.
      get_source_file_property(done ${path} TARGET_DIRECTORY ${target} HU_STD_PCH_SET)
      if(NOT done)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES HU_STD_PCH_SET ON)
        set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
          "$<$<BOOL:$<TARGET_PROPERTY:HU_STD_PCH>>:-pthread>"
          "$<$<BOOL:$<TARGET_PROPERTY:HU_STD_PCH>>:-include-pch>"
          "$<TARGET_PROPERTY:HU_STD_PCH>")
      endif()
    endforeach()
  endforeach()
endfunction()

# hu_std_pch_kind(<target> <variable>): which of the standard library's
# precompiled headers the target's C++ sources can read, or nothing.
function(hu_std_pch_kind target variable)
  set(${variable} "" PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(imported OR NOT type MATCHES "^(EXECUTABLE|(OBJECT|STATIC|SHARED|MODULE)_LIBRARY)$" OR target MATCHES "^hu_.*pch")
    return()
  endif()
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  get_target_property(inlines ${target} VISIBILITY_INLINES_HIDDEN)
  get_target_property(options ${target} COMPILE_OPTIONS)
  # Options that change the language (no sanitizers, another position
  # independence or optimisation than the build's -O1) leave the target
  # without one.
  if(NOT pic OR options MATCHES "-fno-sanitize=all|-fPIE|-fPIC|-O[023s]")
    return()
  endif()
  if(visibility STREQUAL "hidden" AND inlines AND NOT type STREQUAL "EXECUTABLE")
    set(${variable} hidden PARENT_SCOPE)
  elseif(NOT visibility AND NOT inlines)
    if(type STREQUAL "EXECUTABLE")
      set(${variable} executable PARENT_SCOPE)
    else()
      set(${variable} library PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Every test program's main: it holds each test to its bound and the
# program's exit to one of its own, ends the processes its tests left, and
# repeats its failures and names its skipped tests at its end (see the
# sources). A program's own main returns hu_test::RunAllTests
# ("run_tests.h").
add_library(hu_failure_summary OBJECT ${CMAKE_SOURCE_DIR}/platform/tests/failure_summary.cpp
            ${CMAKE_SOURCE_DIR}/platform/tests/exit_watch.cpp ${CMAKE_SOURCE_DIR}/platform/tests/process_tree.cpp
            ${CMAKE_SOURCE_DIR}/platform/tests/run_tests.cpp)
target_link_libraries(hu_failure_summary PRIVATE GTest::gtest)
target_include_directories(hu_failure_summary PUBLIC ${CMAKE_SOURCE_DIR}/platform/tests)
set_target_properties(hu_failure_summary PROPERTIES EXCLUDE_FROM_ALL ON)
# The watch each test program starts on its exit (exit_watch.cpp), beside
# the programs. Every test program starts it: static and without the
# sanitizers (its link options are its own, none of the programs' shared
# ones), it starts in a few milliseconds.
add_executable(hu_test_exit_watch ${CMAKE_SOURCE_DIR}/platform/tests/exit_watch_main.cpp
               ${CMAKE_SOURCE_DIR}/platform/tests/process_tree.cpp)
target_compile_options(hu_test_exit_watch PRIVATE -fno-sanitize=all)
set_property(TARGET hu_test_exit_watch PROPERTY LINK_OPTIONS -static)
set_target_properties(hu_test_exit_watch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
if(NOT HU_TESTS_IN_ALL)
  set_target_properties(hu_test_exit_watch PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
# Built with every program that links the main.
add_dependencies(hu_failure_summary hu_test_exit_watch)
# Its own check: a skipped test, a failed one, one that hangs, a hang at
# the program's exit, and a process a test left running.
add_executable(hu_test_main_check ${CMAKE_CURRENT_LIST_DIR}/tests/test_main_check.cpp)
target_link_libraries(hu_test_main_check PRIVATE hu_failure_summary GTest::gtest)
set_target_properties(hu_test_main_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
if(NOT HU_TESTS_IN_ALL)
  set_target_properties(hu_test_main_check PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
add_test(NAME hu_test_main_check COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:hu_test_main_check>
         -P ${CMAKE_CURRENT_LIST_DIR}/tests/test_main_check.cmake)
set_tests_properties(hu_test_main_check PROPERTIES LABELS hu_test_main_check RESOURCE_GROUPS cpu:1 TIMEOUT 300)

# Tests of one suite that share a process, at most.
set(HU_TEST_GROUP_SIZE 8)
set(HU_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/HuTestGroups.cmake)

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
  hu_project_targets(targets)
  foreach(target ${targets})
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(NOT definitions)
      continue()
    endif()
    set(changed FALSE)
    set(result)
    foreach(definition ${definitions})
      # The build folder first: it may lie inside the source folder.
      foreach(tree build source)
        if(tree STREQUAL "build")
          set(folder ${CMAKE_BINARY_DIR})
          set(in_build true)
        else()
          set(folder ${CMAKE_SOURCE_DIR})
          set(in_build false)
        endif()
        if(definition MATCHES "^([A-Za-z0-9_]+)=\"${folder}(/[^\"]*)?\"$")
          set(name ${CMAKE_MATCH_1})
          string(REGEX REPLACE "^/" "" relative "${CMAKE_MATCH_2}")
          set(definition "${name}=hu_test::ProjectPath(${in_build}, \"${relative}\")")
          set(changed TRUE)
          break()
        endif()
      endforeach()
      list(APPEND result "${definition}")
    endforeach()
    if(changed)
      set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "${result}")
      target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
      target_compile_options(${target} PRIVATE -include source_paths.h)
    endif()
  endforeach()
endfunction()

# hu_project_targets(<variable>): every target the project's folders define.
function(hu_project_targets variable)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(targets)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(own DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${own})
    list(APPEND dirs ${subdirs})
  endwhile()
  set(${variable} ${targets} PARENT_SCOPE)
endfunction()

# hu_tests_folder_targets(<variable> <type regex>): the targets of the tests
# folders whose type matches.
function(hu_tests_folder_targets variable types)
  hu_project_targets(targets)
  set(found)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    if(type MATCHES "${types}" AND dir MATCHES "/tests(/|$)")
      list(APPEND found ${target})
    endif()
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# hu_test_support_on_demand(): without HU_TESTS_IN_ALL (the release preset
# builds what ships), the targets of the tests folders (fixtures, the child
# processes and modules the tests start) are built only for a test program
# named on the command line, as the test programs themselves.
function(hu_test_support_on_demand)
  if(HU_TESTS_IN_ALL)
    return()
  endif()
  hu_tests_folder_targets(targets "^(EXECUTABLE|(OBJECT|STATIC|SHARED|MODULE)_LIBRARY|UTILITY)$")
  if(targets)
    set_target_properties(${targets} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# hu_gcc_test_check: in a GCC build that leaves the test programs out of its
# default target (the release preset), a target that compiles with GCC what
# many test programs share. GCC's optimiser warns where clang's does not
# (-Wrestrict, -Wstringop-overflow, -Wmaybe-uninitialized), and the ci
# preset builds the tests with clang only; a GCC build of every test costs
# CI too much. It compiles the libraries of the tests folders and, for each
# header of a tests folder, the first test source that includes it, as its
# program compiles it: a warning in a header's inline code comes in the
# sources that use it.
set(HU_GCC_TEST_CHECK FALSE)
if(NOT HU_TESTS_IN_ALL AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(HU_GCC_TEST_CHECK TRUE)
  add_custom_target(hu_gcc_test_check)
  file(GLOB hu_children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/*)
  set(hu_test_headers)
  foreach(child ${hu_children})
    get_filename_component(leaf ${child} NAME)
    if(IS_DIRECTORY ${child} AND NOT leaf MATCHES "^(build|\\.)")
      file(GLOB_RECURSE headers LIST_DIRECTORIES false ${child}/*.h)
      list(FILTER headers INCLUDE REGEX "/tests/")
      list(APPEND hu_test_headers ${headers})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY HU_TEST_HEADERS ${hu_test_headers})
endif()

# hu_gcc_check_sources(<program> <sources...>): the program's sources that
# include a header of a tests folder no source before them included, each
# compiled once more as the program compiles it, for hu_gcc_test_check.
function(hu_gcc_check_sources program)
  if(NOT HU_GCC_TEST_CHECK)
    return()
  endif()
  foreach(source ${ARGN})
    get_filename_component(source ${source} ABSOLUTE)
    if(NOT source MATCHES "\\.cpp$" OR NOT EXISTS ${source})
      continue()
    endif()
    hu_uncovered_test_headers(${source} headers)
    if(NOT headers)
      continue()
    endif()
    set_property(GLOBAL APPEND PROPERTY HU_COVERED_TEST_HEADERS ${headers})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    string(MAKE_C_IDENTIFIER "hu_gcc_check_${relative}" target)
    add_library(${target} OBJECT EXCLUDE_FROM_ALL ${source})
    target_link_libraries(${target} PRIVATE $<TARGET_PROPERTY:${program},LINK_LIBRARIES>)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${program},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${program},COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${program},COMPILE_OPTIONS>)
    # Position-independent as in an executable: -fPIC would let GCC inline
    # and so warn differently.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE $<$<BOOL:$<TARGET_PROPERTY:${program},POSITION_INDEPENDENT_CODE>>:-fPIE>)
    add_dependencies(hu_gcc_test_check ${target})
  endforeach()
endfunction()

# hu_uncovered_test_headers(<source> <variable>): the headers of a tests
# folder that the source includes (found beside it, or by their name in any
# tests folder) and that no source checked before included.
function(hu_uncovered_test_headers source variable)
  get_property(covered GLOBAL PROPERTY HU_COVERED_TEST_HEADERS)
  get_property(all GLOBAL PROPERTY HU_TEST_HEADERS)
  get_filename_component(here ${source} DIRECTORY)
  file(STRINGS ${source} lines REGEX "^#include \"[^\"]+\"")
  set(found)
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" name "${line}")
    if(EXISTS ${here}/${name})
      get_filename_component(headers ${here}/${name} ABSOLUTE)
    else()
      get_filename_component(leaf ${name} NAME)
      set(headers ${all})
      list(FILTER headers INCLUDE REGEX "/${leaf}$")
    endif()
    foreach(header ${headers})
      if(header MATCHES "/tests/" AND NOT header IN_LIST covered AND NOT header IN_LIST found)
        list(APPEND found ${header})
      endif()
    endforeach()
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# hu_gcc_test_check_libraries(): the libraries of the tests folders join
# hu_gcc_test_check, once every folder was added.
function(hu_gcc_test_check_libraries)
  if(NOT HU_GCC_TEST_CHECK)
    return()
  endif()
  hu_tests_folder_targets(targets "^(OBJECT|STATIC)_LIBRARY$")
  if(targets)
    add_dependencies(hu_gcc_test_check ${targets})
  endif()
endfunction()
