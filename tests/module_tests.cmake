# SPDX-License-Identifier: GPL-3.0-or-later
# One GoogleTest program over the core for each name given (the source is
# <name>.cpp in the calling folder); LIBS names what the programs link
# besides the test kit.
function(tolvenor_module_tests)
  cmake_parse_arguments(arg "" "" "TESTS;LIBS" ${ARGN})
  foreach(name IN LISTS arg_TESTS)
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE tolvenor_testkit GTest::gtest_main ${arg_LIBS})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  endforeach()
endfunction()
