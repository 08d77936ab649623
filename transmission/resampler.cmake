# The resampler of the data logger and its payload loggers (sources in
# src/ with the library's). The fragment records come from the mission
# fragments, whose header has no library of its own.
target_include_directories(tqv_transmission PUBLIC ${CMAKE_SOURCE_DIR}/missions/fragments/include)
target_link_libraries(tqv_transmission PUBLIC tqv_acquisition)

hu_add_gtest(tqv_resampler_tests WAITING
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/resampler_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/test_resampler_stream.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/test_tqv_logger.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/test_resampler_module.cpp
  LIBS tqv_transmission
  TIMEOUT 180)
target_include_directories(tqv_resampler_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)

# libFuzzer targets (fuzz preset), seeds in fuzz/corpus/<target>/.
hu_add_fuzzer(sample_records_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/sample_records_fuzz.cpp
  LIBS tqv_transmission)
hu_add_fuzzer(resampler_config_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/resampler_config_fuzz.cpp
  LIBS tqv_transmission)
hu_add_fuzzer(payload_file_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/payload_file_fuzz.cpp
  LIBS tqv_transmission)
