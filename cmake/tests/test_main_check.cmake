# cmake -D EXE=<test_main_check> -P test_main_check.cmake: runs the test
# program's tests a few at a time and checks how each run ends.

# run(<filter> <bound or "">): result in `code`, stdout and stderr in `out`.
function(run filter bound)
  if(bound STREQUAL "")
    set(env --unset=HU_TEST_BOUND)
  else()
    set(env HU_TEST_BOUND=${bound})
  endif()
  # A watchdog that failed, or a started process left holding the output,
  # would keep the run past this.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${EXE} --gtest_filter=${filter}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result TIMEOUT 90)
  message("--- ${filter} (HU_TEST_BOUND=${bound}): ended with ${result}\n${output}")
  set(code "${result}" PARENT_SCOPE)
  set(out "${output}" PARENT_SCOPE)
endfunction()

function(expect what)
  if(NOT (${ARGN}))
    message(FATAL_ERROR "expected: ${what}")
  endif()
endfunction()

run("MainCheck.Passes:MainCheck.Skips" "")
expect("a skip without a failure ends with 77" code EQUAL 77)
expect("the skipped test named with its reason" out MATCHES "Skipped in this run \\(1\\):\n- MainCheck.Skips: skipped on purpose")

run("MainCheck.Skips:MainCheck.Fails" "")
expect("a failure beside a skip ends with 1" code EQUAL 1)
expect("the failure repeated" out MATCHES "Failures of this run \\(1\\):\n- MainCheck.Fails at ")

run("MainCheck.Passes:MainCheck.Hangs:MainCheck.Skips" 5)
expect("a hung test ends its program with 1" code EQUAL 1)
expect("the hung test named with its bound" out MATCHES "Watchdog: MainCheck.Hangs has run past its bound of 5 s")
expect("the tests after it not run" NOT out MATCHES "RUN      \\] MainCheck.Skips")

run("MainCheck.Passes" 60)
expect("a run that passes under the watchdog ends with 0" code EQUAL 0)
