# cmake -D EXE=<test_main_check> -P test_main_check.cmake: runs the test
# program's tests a few at a time and checks how each run ends.

# run(<filter> <bound or ""> <exit bound or "">): result in `code`, stdout
# and stderr in `out`, the run's wall time in whole seconds in `took`.
function(run filter bound exit_bound)
  # Set here rather than through `cmake -E env`, which would report the
  # program's end by a signal as an exit status of its own. Empty: none.
  set(ENV{HU_TEST_BOUND} "${bound}")
  set(ENV{HU_TEST_EXIT_BOUND} "${exit_bound}")
  # A watchdog or exit watch that failed, or a started process left holding
  # the output, would keep the run past this.
  string(TIMESTAMP start "%s")
  execute_process(COMMAND ${EXE} --gtest_filter=${filter}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result TIMEOUT 90)
  string(TIMESTAMP end "%s")
  math(EXPR seconds "${end} - ${start}")
  message("--- ${filter} (HU_TEST_BOUND=${bound} HU_TEST_EXIT_BOUND=${exit_bound}): ended with ${result} "
          "after ${seconds} s\n${output}")
  set(code "${result}" PARENT_SCOPE)
  set(out "${output}" PARENT_SCOPE)
  set(took "${seconds}" PARENT_SCOPE)
endfunction()

function(expect what)
  if(NOT (${ARGN}))
    message(FATAL_ERROR "expected: ${what}")
  endif()
endfunction()

# The process a run of MainCheck.LeavesAProcess left is gone.
function(expect_left_process_ended)
  if(NOT out MATCHES "left process ([0-9]+)")
    message(FATAL_ERROR "expected: the left process's id printed")
  endif()
  set(pid ${CMAKE_MATCH_1})
  expect("the left process named" out MATCHES "${pid} \\(sleep\\)")
  # Gone, or ended and not yet reaped by the process it was handed to.
  execute_process(COMMAND cat /proc/${pid}/stat OUTPUT_VARIABLE stat ERROR_QUIET)
  expect("the left process ended" stat MATCHES "^$|^[0-9]+ \\(.*\\) [ZX] ")
endfunction()

run("MainCheck.Passes:MainCheck.Skips" "" "")
expect("a skip without a failure ends with 77" code EQUAL 77)
expect("the skipped test named with its reason" out MATCHES "Skipped in this run \\(1\\):\n- MainCheck.Skips: skipped on purpose")

run("MainCheck.Skips:MainCheck.Fails" 60 60)
expect("a failure beside a skip ends with 1 under the exit watch" code EQUAL 1)
expect("the failure repeated" out MATCHES "Failures of this run \\(1\\):\n- MainCheck.Fails at ")

run("MainCheck.Passes:MainCheck.Hangs:MainCheck.Skips" 5 60)
expect("a hung test ends its program with 1" code EQUAL 1)
expect("the hung test named with its bound" out MATCHES "Watchdog: MainCheck.Hangs has run past its bound of 5 s")
expect("the tests after it not run" NOT out MATCHES "RUN      \\] MainCheck.Skips")

run("MainCheck.Passes" 60 60)
expect("a run that passes under the watchdog ends with 0" code EQUAL 0)
expect("nothing reported of a clean run" NOT out MATCHES "\\*\\*\\*")

run("MainCheck.Passes:MainCheck.LeavesAProcess" 60 60)
expect("a run that left a process running ends with 0" code EQUAL 0)
expect("the process left reported" out MATCHES "hu_test_main_check: its tests left processes running at its end")
expect_left_process_ended()

# Hangs at the exit, ended after the exit bound of 5 s, well before the
# run's own bound of 90 s.
run("MainCheck.Passes:MainCheck.HangsAtExit" 60 5)
expect("a hang at the exit kills the program" code MATCHES "killed")
expect("the program and its last test named with the bound" out MATCHES
       "Watchdog: hu_test_main_check hung after its last test MainCheck.HangsAtExit: it has not ended 5 s after")
expect("the exit's bound awaited" took GREATER_EQUAL 5)
expect("the hang ended within the bound" took LESS 60)

run("MainCheck.LeavesAProcess:MainCheck.HangsAtExit" 60 5)
expect("a hang at the exit kills the program" code MATCHES "killed")
expect("the program and its last test named" out MATCHES "hu_test_main_check hung after its last test MainCheck.HangsAtExit")
expect("the hang ended within the bound" took LESS 60)
expect_left_process_ended()

# Dies during its tests: the process they left is ended too, not left
# holding the output until CTest's bound.
run("MainCheck.LeavesAProcess:MainCheck.Aborts" 60 60)
expect("the abort ends the run" NOT code EQUAL 0)
expect("the process left reported at the death" out MATCHES "hu_test_main_check: died with processes of its tests running")
expect("the run ended within its bound" took LESS 60)
expect_left_process_ended()
