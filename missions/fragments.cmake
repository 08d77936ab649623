# The mission-fragment information of TQV_Pelmaris: the binding to the
# persistent-storage library, the device identifier with the end-of-line
# block, the Verdimark-B information and the mission tracking report. Part
# of the program's objects (tqv_program), which loads libdps.so by name;
# its tests are one program of their own.
file(GLOB TQV_FRAGMENTS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fragments/src/*.cpp)
target_sources(tqv_program PRIVATE ${TQV_FRAGMENTS_SOURCES})
target_include_directories(tqv_program PUBLIC ${CMAKE_CURRENT_LIST_DIR}/fragments/include)
target_link_libraries(tqv_program PUBLIC dps_include)
add_dependencies(tqv_program dps)
# The fragment store cuts driver identifications as the driver daemon does.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/fragments/src/fragment_store.cpp TARGET_DIRECTORY tqv_program
             APPEND PROPERTY INCLUDE_DIRECTORIES ${CMAKE_CURRENT_LIST_DIR}/src)

hu_add_gtest(tqv_fragments_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fragments/fragments_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/fragments/test_dps_wrapper.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/fragments/test_device_identifier.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/fragments/test_verdimark_b.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/fragments/test_tracking_report.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/fragments/test_fragment_store.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/fragments/test_fragment_presenter.cpp
  LIBS tqv_program
  TIMEOUT 120)
target_include_directories(tqv_fragments_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fragments/src
                                                      ${CMAKE_CURRENT_LIST_DIR}/src
                                                      ${CMAKE_CURRENT_LIST_DIR}/tests/fragments
                                                      ${CMAKE_SOURCE_DIR}/platform/tests)
add_dependencies(tqv_fragments_tests dps)

# libFuzzer target of the end-of-line block's identifier fields (fuzz preset).
hu_add_fuzzer(eol_block_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/eol_block_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/fragments/src/eol_identifier.cpp
  LIBS tqv_acquisition tqv_ids platform)
if(HU_FUZZ OR HU_FUZZ_REPLAY)
  target_include_directories(eol_block_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fragments/src
                                                    ${CMAKE_CURRENT_LIST_DIR}/fragments/include)
endif()
