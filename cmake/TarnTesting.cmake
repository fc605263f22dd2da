# tarn_test_folder(NAME LIBS ... [LABEL label] [SOURCES ...]): the tests of one folder, linked
# with LIBS and every library they declare (tarn_link_declared).
# Every *_test.cpp goes into NAME_tests (label "unit"); every *_threaded_test.cpp into
# NAME_threaded_tests (label "threaded", the set the tsan preset runs). LABEL replaces both
# (for example "long", which every preset leaves out): discovered tests carry one label, since
# gtest_discover_tests cannot pass a list through its PROPERTIES.
find_package(GTest REQUIRED)
include(GoogleTest)

# No test reads the machine's registry of the host: a test that names no file of its own sees
# one that does not exist.
set(TARN_TEST_ENVIRONMENT
  "TARN_SYSTEM_REGISTRY=${CMAKE_BINARY_DIR}/tests/no-machine-registry/registry")

function(tarn_test_folder name)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS;SOURCES" ${ARGN})
  set(unit_label unit)
  set(threaded_label threaded)
  if(ARG_LABEL)
    set(unit_label ${ARG_LABEL})
    set(threaded_label ${ARG_LABEL})
  endif()
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB threaded CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_threaded_test.cpp)
  set(plain ${all})
  if(threaded)
    list(REMOVE_ITEM plain ${threaded})
  endif()
  if(plain)
    add_executable(${name}_tests ${plain} ${ARG_SOURCES})
    tarn_link_declared(${name}_tests PRIVATE ${ARG_LIBS})
    target_link_libraries(${name}_tests PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${unit_label} ENVIRONMENT "${TARN_TEST_ENVIRONMENT}")
  endif()
  if(threaded)
    add_executable(${name}_threaded_tests ${threaded} ${ARG_SOURCES})
    tarn_link_declared(${name}_threaded_tests PRIVATE ${ARG_LIBS})
    target_link_libraries(${name}_threaded_tests PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_threaded_tests DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${threaded_label} ENVIRONMENT "${TARN_TEST_ENVIRONMENT}")
  endif()
endfunction()
