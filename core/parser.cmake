# The parser module of TQV_Pelmaris: the parse of the whole configuration
# set, the end-of-line merge and the settings fillers. Built into
# tqv_xmlconfig beside the loaders it calls.
file(GLOB TQV_PARSER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/parser/*.cpp)
target_sources(tqv_xmlconfig PRIVATE ${TQV_PARSER_SOURCES})

file(GLOB TQV_PARSER_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/parser/*.cpp)
hu_add_gtest(tqv_parser_tests
  SOURCES ${TQV_PARSER_TESTS}
  LIBS tqv_xmlconfig
  TIMEOUT 60)
target_compile_definitions(tqv_parser_tests PRIVATE TQV_INSTALL_CONFIG="${CMAKE_SOURCE_DIR}/scripts/install-config")
