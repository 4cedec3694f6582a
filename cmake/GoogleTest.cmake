# GoogleTest: the system package on a native build; built from Debian's source package
# (/usr/src/googletest) when cross-compiling, since there is no target build of it to find.
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest 1.11 and later name their targets GTest::... themselves; older ones do not.
  foreach(target gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${target})
      add_library(GTest::${target} ALIAS ${target})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# What scripts/check.sh builds: every test program labelled `unit` (below).
add_custom_target(valomer_unit_tests)

# valomer_add_gtest_program(TARGET [RESOURCE_LOCK LOCK [MATCHING REGEX]] [LABELS LABEL...]):
# registers a GoogleTest program's tests with CTest, each with VALOMER_TEST_PORT_ENV and the
# LABELS (`unit`: the fast tests below the window, scripts/check.sh). RESOURCE_LOCK keeps the
# tests that hold LOCK from running beside one another: all of the program's tests, or those whose
# names match REGEX. Cross-built, the program cannot be run to list its tests, so it is one test
# (holding LOCK if given). gtest_discover_tests (CMake 3.25) splits a list-valued property into
# separate arguments and only the first variable would reach the tests, so a script that ctest
# reads after the discovered list sets the properties on each test.
function(valomer_add_gtest_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "RESOURCE_LOCK;MATCHING" "LABELS")
  if(arg_UNPARSED_ARGUMENTS OR (arg_MATCHING AND NOT arg_RESOURCE_LOCK))
    message(FATAL_ERROR "valomer_add_gtest_program(${target}): unexpected ${ARGN}")
  endif()
  if("unit" IN_LIST arg_LABELS)
    add_dependencies(valomer_unit_tests ${target})
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${VALOMER_TEST_PORT_ENV}")
    if(arg_RESOURCE_LOCK)
      set_tests_properties(${target} PROPERTIES RESOURCE_LOCK ${arg_RESOURCE_LOCK})
    endif()
    if(arg_LABELS)
      set_tests_properties(${target} PROPERTIES LABELS "${arg_LABELS}")
    endif()
    return()
  endif()
  gtest_discover_tests(${target} TEST_LIST ${target}_list)
  set(lock "")
  if(arg_RESOURCE_LOCK)
    if(NOT arg_MATCHING)
      set(arg_MATCHING ".")
    endif()
    set(lock
      "  if(test MATCHES [==[${arg_MATCHING}]==])\n"
      "    set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK ${arg_RESOURCE_LOCK})\n"
      "  endif()\n")
  endif()
  set(labels "")
  if(arg_LABELS)
    set(labels "  set_tests_properties(\"\${test}\" PROPERTIES LABELS [==[${arg_LABELS}]==])\n")
  endif()
  set(env_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_env.cmake")
  file(WRITE "${env_script}"
    "foreach(test IN LISTS ${target}_list)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${VALOMER_TEST_PORT_ENV}]==])\n"
    ${lock}
    ${labels}
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_script}")
endfunction()
