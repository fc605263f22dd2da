# libtarnmux's part of the installed tree: the library (its own component, named as its Debian
# package: libtarnmux1), its headers tarn/mux.h and tarn/mux.hpp, tarnmux.pc, and Tarn::mux in
# the CMake package (the development files go with the others'). Included by TarnInstall.cmake.
if(NOT TARGET libtarnmux)
  return()
endif()

tarn_library_component(libtarnmux)
# The platform library is in the same directory; the module in tarn/ below it is found by path.
tarn_relative_install_rpath(libtarnmux "")
target_include_directories(libtarnmux PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS libtarnmux EXPORT TarnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} PERMISSIONS ${TARN_SHARED_OBJECT_PERMISSIONS}
    COMPONENT ${TARN_LIBRARY_COMPONENT_libtarnmux} NAMELINK_COMPONENT ${TARN_DEV_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/libtarnmux/include/tarn/mux.h
              ${PROJECT_SOURCE_DIR}/libtarnmux/include/tarn/mux.hpp
  DESTINATION ${TARN_INSTALL_INCLUDEDIR} COMPONENT ${TARN_DEV_COMPONENT})

configure_file(${PROJECT_SOURCE_DIR}/cmake/tarnmux.pc.in ${PROJECT_BINARY_DIR}/tarnmux.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarnmux.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT ${TARN_DEV_COMPONENT})

# Section 3 manual pages for the calls, with libtarn-dev: a page for each group of calls, and
# each other call's name a link to its group's page (Debian asks for links rather than .so).
set(tarn_mux_man_pages tarn_mux tarn_mux_open_file tarn_mux_add_video tarn_mux_write
    tarn_mux_flush tarn_mux_finish tarn_mux_get_stream_info tarn_mux_set_log tarn_mux_reason
    tarn_mux_set_timing)
foreach(page IN LISTS tarn_mux_man_pages)
  tarn_install_compressed(${PROJECT_SOURCE_DIR}/docs/man3/${page}.3 ${CMAKE_INSTALL_MANDIR}/man3
    ${TARN_DEV_COMPONENT})
endforeach()
set(tarn_mux_man_links
    tarn_mux_open_fd:tarn_mux_open_file tarn_mux_open_callback:tarn_mux_open_file
    tarn_mux_add_audio:tarn_mux_add_video tarn_mux_write_dts:tarn_mux_write
    tarn_mux_end_stream:tarn_mux_finish tarn_mux_close:tarn_mux_finish
    tarn_mux_get_totals:tarn_mux_get_stream_info tarn_mux_get_summary:tarn_mux_get_stream_info
    tarn_mux_errno:tarn_mux_reason tarn_mux_error_text:tarn_mux_reason
    tarn_mux_version:tarn_mux_reason)
set(tarn_mux_man_link_dir ${PROJECT_BINARY_DIR}/man3-links)
file(MAKE_DIRECTORY ${tarn_mux_man_link_dir})
foreach(link IN LISTS tarn_mux_man_links)
  string(REPLACE ":" ";" link_pair ${link})
  list(GET link_pair 0 link_name)
  list(GET link_pair 1 link_target)
  file(CREATE_LINK ${link_target}.3.gz ${tarn_mux_man_link_dir}/${link_name}.3.gz SYMBOLIC)
  install(FILES ${tarn_mux_man_link_dir}/${link_name}.3.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT ${TARN_DEV_COMPONENT})
endforeach()
