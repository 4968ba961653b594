# How the suite declares its programs and tests.

# The one version of every program: `--version` prints SUITE_VERSION. Targets that print it link
# suite_version (suite_program does so for the program itself).
add_library(suite_version INTERFACE)
target_compile_definitions(suite_version INTERFACE SUITE_VERSION="${PROJECT_VERSION}")

# suite_program(NAME SOURCES file... [LIBS lib...]): one program of the suite. The executable
# lands in <build>/bin/, sees the source tree as its include root, gets SUITE_VERSION, and is
# installed by packaging/ with its manual page (man/NAME.1.scd) and bash completion. Every
# program's folder declares it so, e.g. for DRAWPANE:
#   suite_program(drawpane SOURCES main.cpp LIBS drawpane_lib)
function(suite_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT P_SOURCES)
    message(FATAL_ERROR "suite_program(${name}): no SOURCES")
  endif()
  add_executable(${name} ${P_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${P_LIBS} suite_version)
  set_property(GLOBAL APPEND PROPERTY SUITE_DECLARED_PROGRAMS ${name})
endfunction()

# suite_test(NAME SOURCES... LIBS libs...): a GoogleTest binary registered with CTest. A test
# that needs the samples folder skips with the message SAMPLES_ABSENT, which scripts/test.sh
# counts. tests/support/ is on every test's include path as "tests/support/...".
function(suite_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    SAMPLES_DIR="${SUITE_SAMPLES_DIR}" BIN_DIR="${SUITE_BIN_DIR}"
    SAMPLES_ABSENT="samples folder ${SUITE_SAMPLES_DIR} absent"
    FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Qt makes its runtime folder in the temporary folder when the session has none: one of the
  # build's own, so that the tests leave nothing there.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                       ENVIRONMENT "XDG_RUNTIME_DIR=${SUITE_RUNTIME_DIR}")
endfunction()

