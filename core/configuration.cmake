# The configuration module of TQV_Pelmaris: its facade, the parser presenter
# with its model and parser thread, the remote-calibration merge and the
# settings presenter. Part of the program's objects.
file(GLOB TQV_CONFIGURATION_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/configuration/*.cpp)
target_sources(tqv_program PRIVATE ${TQV_CONFIGURATION_SOURCES})

# Tests drive the module through the real shell (the other modules are
# placeholders) on device roots laid out by scripts/install-config.
file(GLOB TQV_CONFIGURATION_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/configuration/*.cpp)
hu_add_gtest(tqv_configuration_tests WAITING
  SOURCES ${TQV_CONFIGURATION_TESTS}
  LIBS tqv_shell_support tqv_test_support tqv_program
  TIMEOUT 120)
target_include_directories(tqv_configuration_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                           ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_compile_definitions(tqv_configuration_tests PRIVATE TQV_INSTALL_CONFIG="${CMAKE_SOURCE_DIR}/scripts/install-config")
add_dependencies(tqv_configuration_tests TQV_Pelmaris j1939api dircan)
