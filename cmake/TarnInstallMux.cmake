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
