# The mission summary of TQV_Pelmaris: MissionSummaryEventPresenter with
# its summary updater and events handler, and the summary and event report
# writers. Part of the program's objects (tqv_program); its tests are one
# program of their own.
file(GLOB TQV_SUMMARY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/summary/src/*.cpp)
target_sources(tqv_program PRIVATE ${TQV_SUMMARY_SOURCES})

set(CORE_TESTS ${CMAKE_SOURCE_DIR}/core/tests)
hu_add_gtest(tqv_summary_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/summary/summary_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/summary/test_report_files.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/summary/test_presenter.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/summary/test_events_handler.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/summary/test_placeholders.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/summary/test_shipped_set.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/summary/test_recovery.cpp
  LIBS tqv_hosting_fixture tqv_test_support tqv_program
  TIMEOUT 120)
target_include_directories(tqv_summary_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/summary/src ${CORE_TESTS}
                                                    ${CMAKE_SOURCE_DIR}/hosting/src ${CMAKE_SOURCE_DIR}/hosting/tests
                                                    ${CMAKE_SOURCE_DIR}/core/src)
target_compile_definitions(tqv_summary_tests PRIVATE TQV_INSTALL_CONFIG="${CMAKE_SOURCE_DIR}/scripts/install-config"
                                                     TQV_CONFIG_SET_DIR="${CMAKE_SOURCE_DIR}/config/TQV_Pelmaris")
add_dependencies(tqv_summary_tests simctl)

# libFuzzer target of the records built from the vehicle bus's driver
# identification and the score elements (fuzz preset). Seeds in
# fuzz/corpus/summary_record_fuzz/.
hu_add_fuzzer(summary_record_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/summary_record_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/summary/src/report_writer.cpp
  LIBS tqv_ids platform TQV_Pelmaris_DLL)
if(HU_FUZZ OR HU_FUZZ_REPLAY)
  target_include_directories(summary_record_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/summary/src)
endif()

# The summary inside the real shell with the real mission module.
hu_add_gtest(tqv_summary_shell_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/summary/test_summary_shell.cpp
  LIBS tqv_mission_fixture tqv_hosting_fixture tqv_shell_support tqv_test_support tqv_program
  TIMEOUT 120)
target_include_directories(tqv_summary_shell_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src
                                                        ${CMAKE_CURRENT_LIST_DIR}/tests ${CORE_TESTS}
                                                        ${CMAKE_SOURCE_DIR}/core/src ${CMAKE_SOURCE_DIR}/hosting/tests)
target_compile_definitions(tqv_summary_shell_tests PRIVATE
                           TQV_INSTALL_CONFIG="${CMAKE_SOURCE_DIR}/scripts/install-config"
                           TQV_CONFIG_SET_DIR="${CMAKE_SOURCE_DIR}/config/TQV_Pelmaris")
