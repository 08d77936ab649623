# XML document access, value conversions and the loaders of the
# configuration files of TQV_Pelmaris. Part of the program: the program's
# own objects link this library.
file(GLOB TQV_XMLCONFIG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/xmlconfig/*.cpp)
add_library(tqv_xmlconfig STATIC ${TQV_XMLCONFIG_SOURCES})
target_include_directories(tqv_xmlconfig PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(tqv_xmlconfig PUBLIC tqv_ids platform)
set_target_properties(tqv_xmlconfig PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(TARGET tqv_program)
  target_link_libraries(tqv_program PUBLIC tqv_xmlconfig)
endif()

file(GLOB TQV_XMLCONFIG_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/xmlconfig/*.cpp)
hu_add_gtest(tqv_xmlconfig_tests
  SOURCES ${TQV_XMLCONFIG_TESTS}
  LIBS tqv_xmlconfig
  TIMEOUT 60)
target_include_directories(tqv_xmlconfig_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_compile_definitions(tqv_xmlconfig_tests PRIVATE TQV_CONFIG_SET_DIR="${CMAKE_SOURCE_DIR}/config/TQV_Pelmaris"
                                                       TQV_INSTALL_CONFIG="${CMAKE_SOURCE_DIR}/scripts/install-config")

# libFuzzer target (fuzz preset): every loader on any bytes as its file.
hu_add_fuzzer(xmlconfig_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/xmlconfig_fuzz.cpp LIBS tqv_xmlconfig)
