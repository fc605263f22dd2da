# What `cmake --install` puts where, the CMake package (find_package(Tarn)), tarn.pc and the
# Debian package. Every path between installed files is relative, so the tree can be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The COM module is loaded by path, never linked: no soname, no versioned file name.
set(TARN_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/tarn)
set(TARN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tarn)
set(TARN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarn)

file(RELATIVE_PATH tarn_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH tarn_bin_to_module
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/tarn)
file(RELATIVE_PATH tarn_module_to_lib
  ${CMAKE_INSTALL_FULL_LIBDIR}/tarn ${CMAKE_INSTALL_FULL_LIBDIR})
string(REGEX REPLACE "/$" "" tarn_module_to_lib "${tarn_module_to_lib}")

# The class identifier of the multiplexer, for applications that create it with CoCreateInstance.
add_library(tarn_mpeg1mux_clsid INTERFACE)
target_include_directories(tarn_mpeg1mux_clsid INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${TARN_INSTALL_INCLUDEDIR}>)

set_target_properties(tarn_platform PROPERTIES EXPORT_NAME platform)
set_target_properties(tarn_strmbase PROPERTIES EXPORT_NAME strmbase)
set_target_properties(tarn_mpeg1mux_clsid PROPERTIES EXPORT_NAME mpeg1mux_clsid)

install(TARGETS tarn_platform tarn_strmbase tarn_mpeg1mux_clsid EXPORT TarnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${TARN_INSTALL_INCLUDEDIR})

# Headers keep the paths they are included by: "platform/win32/types.h" under include/tarn.
# The filter graph's own headers stay inside the library.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ DESTINATION ${TARN_INSTALL_INCLUDEDIR}/platform
  FILES_MATCHING PATTERN "*.h"
  PATTERN "graph" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/server/mpeg1mux_clsid.h
  DESTINATION ${TARN_INSTALL_INCLUDEDIR}/server)

if(TARGET tarnmux)
  set_target_properties(tarnmux PROPERTIES INSTALL_RPATH "$ORIGIN/${tarn_bin_to_lib}")
  # tarnmux looks for the module beside itself (the build tree), then here.
  target_compile_definitions(tarnmux_cli PRIVATE TARNMUX_MODULE_DIR="${tarn_bin_to_module}")
  install(TARGETS tarnmux RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/tarnmux.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET tarnmpeg1mux)
  set_target_properties(tarnmpeg1mux PROPERTIES INSTALL_RPATH "$ORIGIN/${tarn_module_to_lib}")
  install(TARGETS tarnmpeg1mux LIBRARY DESTINATION ${TARN_INSTALL_MODULEDIR} NAMELINK_SKIP)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarnmux)

install(EXPORT TarnTargets NAMESPACE Tarn:: DESTINATION ${TARN_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TarnConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarnConfig.cmake
  INSTALL_DESTINATION ${TARN_INSTALL_CMAKEDIR}
  PATH_VARS TARN_INSTALL_MODULEDIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarnConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarnConfig.cmake ${PROJECT_BINARY_DIR}/TarnConfigVersion.cmake
  DESTINATION ${TARN_INSTALL_CMAKEDIR})

# pkg-config finds the prefix from the file's own place, so the tree may move here as well.
file(RELATIVE_PATH tarn_pc_to_prefix
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarn.pc.in ${PROJECT_BINARY_DIR}/tarn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package: `cpack -G DEB` in a tree configured for /usr (scripts/package).
set(CPACK_PACKAGE_NAME tarnmux)
set(CPACK_PACKAGE_VENDOR "Tarn")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MPEG-1 system stream multiplexer")
set(CPACK_PACKAGE_DESCRIPTION
  "tarnmux muxes MPEG-1 video and MPEG audio elementary streams into one MPEG-1 system stream\n\
(ISO/IEC 11172-1). The multiplexer is a DirectShow-style filter in an in-process COM server;\n\
the package also carries the platform library, its headers and base classes for embedding it.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tarn developers <tarn@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debug information stays in the build tree; the package carries stripped binaries.
set(CPACK_STRIP_FILES ON)
# The package ships libtarnplatform itself: its shlibs file and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/platform ${PROJECT_BINARY_DIR}/server)
include(CPack)
