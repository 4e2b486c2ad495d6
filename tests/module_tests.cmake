# SPDX-License-Identifier: GPL-3.0-or-later
# One GoogleTest program over the core for each name given (the source is
# <name>.cpp in the calling folder); LIBS names what the programs link
# besides the test kit. THREADS is a GoogleTest filter of the tests among
# them that start threads: they get the label `threads`, which the
# ThreadSanitizer build runs alone (ctest -L threads), as the others only
# take long there. Every run writes a journal, and a run may keep what it
# replaces in the Trash: the tests' go below the build, not into the
# journals and the Trash of whoever runs them.
function(tolvenor_module_tests)
  cmake_parse_arguments(arg "" "THREADS" "TESTS;LIBS" ${ARGN})
  set(state "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data")
  foreach(name IN LISTS arg_TESTS)
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE tolvenor_testkit GTest::gtest_main ${arg_LIBS})
    if(arg_THREADS)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${arg_THREADS}"
                           PROPERTIES TIMEOUT 600 LABELS threads ENVIRONMENT "${state}")
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${arg_THREADS}"
                           PROPERTIES TIMEOUT 600 ENVIRONMENT "${state}")
    else()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ENVIRONMENT "${state}")
    endif()
  endforeach()
endfunction()
