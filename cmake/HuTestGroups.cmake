# Run after a test program is linked (cmake -P): lists its tests and writes
# the CTest file that runs them in groups, each group one process.
#
# Most of a short test's cost under the sanitizers is its process: loading,
# relocating and registering the sanitizers' data, and the leak check at its
# end (a third of a second each). Consecutive tests of one suite therefore
# share a process, at most CHUNK of them, so that CTest still spreads a long
# suite over the cores. A test named in ALONE, and every test of a program
# marked EACH, keeps a process of its own: it needs a process-wide state the
# others leave behind (a stand-in library set up once, a fixture it ends).
# A disabled test stays listed as disabled.
#
# Each test keeps its own bound in the shared process: the test programs'
# watchdog (platform/tests/failure_summary.cpp) reads it from HU_TEST_BOUND
# and ends the process, naming the test, when one test runs past it. The
# program's exit (static destructors, the leak check) has a bound of its
# own, HU_TEST_EXIT_BOUND, past which a watch the program starts
# (platform/tests/exit_watch.cpp) ends it, naming it and its last test.
# CTest's bound for the process, the sum of its tests' and of the exit's
# and a margin, is only the last resort. A process in which tests were
# skipped and none failed ends with 77, which CTest reports as skipped; its
# output names the tests.
#
# Variables: EXE, OUT, LABEL, TIMEOUT (per test), ENV, CHUNK, EACH
# (true/false), ALONE (tests, separated by '|'), SHARED (a suite run whole
# in one process, "<suite>.InOneProcess", TIMEOUT being its bound and each
# of its tests'), WAITING (true/false: the program's tests mostly
# wait and take one place of "cpu", not two).

cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result}): ${errors}")
endif()

string(REPLACE "|" ";" alone "${ALONE}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suite "")

if(WAITING)
  set(places "cpu:1")
else()
  set(places "cpu:2")
endif()

# The bound of a program's exit after its last test: the leak check and
# ThreadSanitizer's exit take seconds on a loaded machine; a hang there is
# named in minutes.
set(exit_bound 120)
# The time CTest allows a process beyond its tests' and its exit's bounds:
# its start, and the watch's report.
set(margin 60)

# One CTest test: its name, its filter, how many tests it runs.
macro(hu_emit name filter count)
  math(EXPR bound "${TIMEOUT} * ${count} + ${exit_bound} + ${margin}")
  string(APPEND script "add_test([=[${name}]=] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES TIMEOUT ${bound} LABELS [==[${LABEL}]==]"
    " ENVIRONMENT [==[${ENV};HU_TEST_BOUND=${TIMEOUT};HU_TEST_EXIT_BOUND=${exit_bound}]==]"
    " SKIP_RETURN_CODE 77 RESOURCE_GROUPS ${places})\n")
endmacro()

# Each suite's tests, in order.
set(suites "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(APPEND suites "${suite}")
    set(tests_${key} "")
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT "${suite}" STREQUAL "")
    list(APPEND tests_${key} "${CMAKE_MATCH_1}")
  endif()
endforeach()

foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(own "")
  set(shared "")
  set(disabled "")
  foreach(test IN LISTS tests_${key})
    set(full "${suite}.${test}")
    if(test MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
      list(APPEND disabled "${full}")
    elseif(EACH OR full IN_LIST alone)
      list(APPEND own "${full}")
    else()
      list(APPEND shared "${full}")
    endif()
  endforeach()

  list(LENGTH shared count)
  if("${suite}" STREQUAL "${SHARED}")
    if(count GREATER 0)
      list(JOIN shared ":" filter)
      hu_emit("${suite}.InOneProcess" "${filter}" 1)  # its bound is the suite's
    endif()
  elseif(count GREATER 0)
    # Equal parts of at most CHUNK tests.
    math(EXPR parts "(${count} + ${CHUNK} - 1) / ${CHUNK}")
    math(EXPR size "(${count} + ${parts} - 1) / ${parts}")
    set(part 0)
    set(index 0)
    set(group "")
    foreach(full IN LISTS shared)
      list(APPEND group "${full}")
      math(EXPR index "${index} + 1")
      list(LENGTH group n)
      if(n EQUAL size OR index EQUAL count)
        math(EXPR part "${part} + 1")
        list(JOIN group ":" filter)
        set(name "${suite}")
        if(parts GREATER 1)
          set(name "${suite}#${part}")
        endif()
        hu_emit("${name}" "${filter}" ${n})
        set(group "")
      endif()
    endforeach()
  endif()

  foreach(full IN LISTS own)
    hu_emit("${full}" "${full}" 1)
  endforeach()
  foreach(full IN LISTS disabled)
    hu_emit("${full}" "${full}" 1)
    string(APPEND script "set_tests_properties([=[${full}]=] PROPERTIES DISABLED TRUE)\n")
  endforeach()
endforeach()

file(WRITE "${OUT}.new" "${script}")
file(RENAME "${OUT}.new" "${OUT}")
