# The checksummed record files of "\tmp\", the CRC-32 and the mission archive
# store: shared by the configuration, mission, data-logging and HMI modules
# of TQV_Pelmaris, linked into the program's objects.
file(GLOB TQV_RECORDS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/records/*.cpp)
add_library(tqv_records STATIC ${TQV_RECORDS_SOURCES})
target_include_directories(tqv_records PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(tqv_records PUBLIC tqv_ids platform)
set_target_properties(tqv_records PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(tqv_program PUBLIC tqv_records)

# The tests compare the CRC-32 with zlib's.
find_package(ZLIB REQUIRED)
file(GLOB TQV_RECORDS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/records/*.cpp)
hu_add_gtest(tqv_records_tests
  SOURCES ${TQV_RECORDS_TESTS}
  LIBS tqv_records ZLIB::ZLIB
  TIMEOUT 60)
