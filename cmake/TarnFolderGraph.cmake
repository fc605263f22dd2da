# The graph of the project's libraries as their folders declare it: each library names the
# libraries whose headers it includes, and no more. tarn_check_folder_includes holds the
# sources to it (at configure time and as the CTest test folder_include_graph), and
# tarn_link_declared links a target with what its libraries declare, transitively, so that no
# list of libraries is kept by hand.

# tarn_declare_library(NAME [DIRS folder...] [HEADERS header...] [DEPS library...]): NAME owns
# the headers and sources directly in each of DIRS (paths from the project root) and the single
# HEADERS, and includes headers of DEPS only. Libraries that are not the project's own
# (Threads, dl) may be among DEPS; the check leaves them out.
function(tarn_declare_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;HEADERS;DEPS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TARN_DECLARED_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY TARN_LIBRARY_${name}_DIRS "${ARG_DIRS}")
  set_property(GLOBAL PROPERTY TARN_LIBRARY_${name}_HEADERS "${ARG_HEADERS}")
  set_property(GLOBAL PROPERTY TARN_LIBRARY_${name}_DEPS "${ARG_DEPS}")
endfunction()

# The declared libraries of libs and everything they declare in turn, each once, in an order
# where a library comes before the libraries it builds on.
function(tarn_declared_closure out)
  get_property(declared GLOBAL PROPERTY TARN_DECLARED_LIBRARIES)
  set(closure "")
  set(pending ${ARGN})
  set(steps 0)
  while(pending)
    math(EXPR steps "${steps} + 1")
    if(steps GREATER 10000)
      message(FATAL_ERROR "The declared libraries of ${ARGN} build on each other in a cycle")
    endif()
    list(POP_FRONT pending lib)
    list(REMOVE_ITEM closure ${lib})
    list(APPEND closure ${lib})
    if(lib IN_LIST declared)
      get_property(deps GLOBAL PROPERTY TARN_LIBRARY_${lib}_DEPS)
      list(APPEND pending ${deps})
    endif()
  endwhile()
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

# Links target with libs and, since object libraries hand over their objects only to targets
# that name them, with every library they declare, transitively.
function(tarn_link_declared target scope)
  tarn_declared_closure(closure ${ARGN})
  target_link_libraries(${target} ${scope} ${closure})
endfunction()

# Writes the declarations where cmake/TarnIncludeCheck.cmake reads them, checks the sources
# against them now (a mismatch stops the configuration) and adds the test that checks them
# again after every change of a source.
function(tarn_check_folder_includes)
  get_property(declared GLOBAL PROPERTY TARN_DECLARED_LIBRARIES)
  set(manifest ${PROJECT_BINARY_DIR}/tarn_folder_graph.cmake)
  set(text "set(TARN_CHECK_LIBRARIES \"${declared}\")\n")
  foreach(lib IN LISTS declared)
    foreach(part IN ITEMS DIRS HEADERS DEPS)
      get_property(value GLOBAL PROPERTY TARN_LIBRARY_${lib}_${part})
      string(APPEND text "set(TARN_CHECK_${lib}_${part} \"${value}\")\n")
    endforeach()
  endforeach()
  file(WRITE ${manifest} "${text}")

  set(TARN_CHECK_MANIFEST ${manifest})
  set(TARN_CHECK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  include(${PROJECT_SOURCE_DIR}/cmake/TarnIncludeCheck.cmake)
  if(TARN_CHECK_PROBLEMS)
    message(FATAL_ERROR "Folder libraries include what they do not declare:\n${TARN_CHECK_PROBLEMS}")
  endif()
  if(TARN_BUILD_TESTS)
    add_test(NAME folder_include_graph
      COMMAND ${CMAKE_COMMAND} -DTARN_CHECK_MANIFEST=${manifest}
              -DTARN_CHECK_SOURCE_DIR=${PROJECT_SOURCE_DIR}
              -P ${PROJECT_SOURCE_DIR}/cmake/TarnIncludeCheck.cmake)
    set_tests_properties(folder_include_graph PROPERTIES LABELS unit)
    # The same check over the graph with one library standing on an application: it must fail
    # and name both.
    set(planted ${PROJECT_BINARY_DIR}/tarn_folder_graph_planted.cmake)
    file(WRITE ${planted} "include(${manifest})\n"
      "list(APPEND TARN_CHECK_tarn_graph_DEPS tarnmux_cli)\n")
    add_test(NAME folder_include_graph_refuses_application_deps
      COMMAND ${CMAKE_COMMAND} -DTARN_CHECK_MANIFEST=${planted}
              -DTARN_CHECK_SOURCE_DIR=${PROJECT_SOURCE_DIR}
              -P ${PROJECT_SOURCE_DIR}/cmake/TarnIncludeCheck.cmake)
    set_tests_properties(folder_include_graph_refuses_application_deps PROPERTIES LABELS unit
      PASS_REGULAR_EXPRESSION "tarn_graph declares tarnmux_cli, a library of apps/")
  endif()
endfunction()
