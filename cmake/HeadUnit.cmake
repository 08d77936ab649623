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
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "HEADUNIT_BINPATH=${CMAKE_BINARY_DIR}/bin;HEADUNIT_LIBPATH=${CMAKE_BINARY_DIR}/lib")
endfunction()
