# The Debian packages, all from this one build: `cpack -G DEB` in a tree configured for /usr
# (scripts/package). One install component per package:
#   tarnmux           the tool and its manual page
#   tarn-mpeg1mux     the COM module, registered for the machine, and the program that does it
#   lib<name><N>      one per shared library, named after its soname (libtarnplatform2, libtarnmux1)
#   libtarn-dev       headers, the static base classes, the .so links, the CMake package, tarn.pc
#                     and tarnmux.pc
#   gstreamer1.0-tarn the GStreamer plugin (component gst), when GStreamer's development files
#                     were there to build it
# Texts that are not generated (changelog, copyright, maintainer scripts) are in packaging/debian.
set(TARN_DEB_RELEASE 2)
set(TARN_DEB_VERSION ${PROJECT_VERSION}-${TARN_DEB_RELEASE})
set(TARN_DEB_MAINTAINER "Tarn developers <tarn@example.org>")
set(tarn_deb_texts ${PROJECT_SOURCE_DIR}/packaging/debian)
set(tarn_deb_control ${PROJECT_BINARY_DIR}/debian-control)
# scripts/package holds the changelog's newest entry against it.
file(WRITE ${tarn_deb_control}/version "${TARN_DEB_VERSION}\n")

# Every file must land in a package: a rule without a component would be left out of all of them.
get_cmake_property(tarn_components COMPONENTS)
if("Unspecified" IN_LIST tarn_components)
  message(FATAL_ERROR "An install rule names no COMPONENT; every installed file belongs to one of "
    "the Debian packages (TARN_TOOL_COMPONENT, TARN_MODULE_COMPONENT, TARN_DEV_COMPONENT, "
    "TARN_LIBRARY_COMPONENT_<target>).")
endif()

# The copyright and the changelog in /usr/share/doc/<package>, for the packages only: a plain
# `cmake --install` leaves them out.
function(tarn_deb_docs component package)
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES ${tarn_deb_texts}/copyright DESTINATION ${docdir}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
  tarn_install_compressed(${tarn_deb_texts}/changelog ${docdir} ${component}
    NAME changelog.Debian EXCLUDE_FROM_ALL)
endfunction()

# tarn_deb_package(COMPONENT PACKAGE SECTION DESCRIPTION): the fields every package has. The
# description's first line is the synopsis; an empty line separates paragraphs.
macro(tarn_deb_package component package section description)
  string(TOUPPER ${component} tarn_upper)
  set(CPACK_DEBIAN_${tarn_upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${tarn_upper}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${tarn_upper}_DESCRIPTION "${description}")
  tarn_deb_docs(${component} ${package})
endmacro()

# Up to 2.0.0.1 one tarnmux package carried the libraries and the development files too.
macro(tarn_deb_taken_from_tarnmux upper_component)
  set(CPACK_DEBIAN_${upper_component}_PACKAGE_BREAKS "tarnmux (<< 2.0.0.1-1)")
  set(CPACK_DEBIAN_${upper_component}_PACKAGE_REPLACES "tarnmux (<< 2.0.0.1-1)")
endmacro()

# tarn_deb_library_package(TARGET DESCRIPTION): the package of a shared library, with the
# symbols file (from packaging/debian/<package>.symbols: the version each export first came in)
# and the shlibs file through which dpkg-shlibdeps gives the packages that link it their
# dependency on it, and the ldconfig trigger. Both are written at cpack time (TarnCPackDeb.cmake);
# the shlibs file asks for the newest version in the symbols file, so a release that adds no
# export does not raise it.
macro(tarn_deb_library_package target description)
  set(tarn_package ${TARN_LIBRARY_COMPONENT_${target}})
  tarn_deb_package(${tarn_package} ${tarn_package} libs "${description}")
  set(tarn_root ${tarn_deb_control}/${tarn_package})
  set(tarn_symbols ${tarn_deb_texts}/${tarn_package}.symbols)
  if(NOT EXISTS ${tarn_symbols})
    message(FATAL_ERROR "${tarn_package} has no symbols file ${tarn_symbols}")
  endif()
  file(WRITE ${tarn_root}/DEBIAN/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_${tarn_upper}_PACKAGE_CONTROL_EXTRA
    ${tarn_root}/DEBIAN/shlibs ${tarn_root}/DEBIAN/symbols ${tarn_root}/DEBIAN/triggers)
  # dpkg-shlibdeps finds the library here, among the private directories, and the shlibs file
  # of its package in DEBIAN above it.
  add_custom_target(${tarn_package}_shlibdeps_link ALL
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${target}>
      ${tarn_root}/$<TARGET_SONAME_FILE_NAME:${target}>
    VERBATIM)
  add_dependencies(${tarn_package}_shlibdeps_link ${target})
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${tarn_root})
  list(APPEND CPACK_TARN_LIBRARY_PACKAGES ${tarn_upper})
  list(APPEND tarn_library_files $<TARGET_FILE:${target}>)
  list(APPEND tarn_library_roots ${tarn_root})
  list(APPEND CPACK_TARN_MULTIARCH_SAME ${tarn_package})
endmacro()

tarn_deb_library_package(tarn_platform
  "Tarn platform library: a Win32, COM and DirectShow subset
libtarnplatform is the small Win32, COM and DirectShow layer that the Tarn
MPEG-1 multiplexer and the programs that use it run on: the registry, the
COM runtime, the filter graph and the filter mapper.

This package contains the shared library.")
tarn_deb_taken_from_tarnmux(${tarn_upper})

if(TARGET libtarnmux)
  tarn_deb_library_package(libtarnmux
    "Tarn MPEG-1 multiplexer library for applications
libtarnmux muxes the MPEG-1 video pictures and MPEG audio frames that an
application pushes into one MPEG-1 system stream (ISO/IEC 11172-1), written
to a file, a descriptor or a callback, through the multiplexer of the
tarn-mpeg1mux package.

This package contains the shared library.")
  # The library loads the multiplexer's module by path: no program of it works without it.
  set(CPACK_DEBIAN_${tarn_upper}_PACKAGE_DEPENDS "tarn-mpeg1mux (= ${TARN_DEB_VERSION})")
endif()

tarn_deb_package(${TARN_MODULE_COMPONENT} tarn-mpeg1mux libs
  "Tarn MPEG-1 multiplexer: the filter module
The MPEG-1 system stream multiplexer (ISO/IEC 11172-1) as a DirectShow-style
filter in an in-process COM server module, which libtarnmux, tarnmux and
applications of their own load.

The package registers it for every user of the machine, so that
applications create it with CoCreateInstance without registering it.")
string(TOUPPER ${TARN_MODULE_COMPONENT} tarn_upper)
set(CPACK_DEBIAN_${tarn_upper}_PACKAGE_SHLIBDEPS ON)
# Up to 2.0.0.1-1 the module was tarnmux's, and so were the maintainer scripts that register it.
set(CPACK_DEBIAN_${tarn_upper}_PACKAGE_BREAKS "tarnmux (<< 2.0.0.1-2)")
set(CPACK_DEBIAN_${tarn_upper}_PACKAGE_REPLACES "tarnmux (<< 2.0.0.1-2)")
# A library's plugin: each architecture's programs load their own architecture's module.
list(APPEND CPACK_TARN_MULTIARCH_SAME tarn-mpeg1mux)
# The maintainer scripts register the module for the machine and take it out again.
foreach(script IN ITEMS postinst prerm postrm)
  configure_file(${tarn_deb_texts}/tarn-mpeg1mux.${script}
    ${tarn_deb_control}/tarn-mpeg1mux/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_${tarn_upper}_PACKAGE_CONTROL_EXTRA
    ${tarn_deb_control}/tarn-mpeg1mux/${script})
endforeach()

tarn_deb_package(${TARN_TOOL_COMPONENT} tarnmux video
  "MPEG-1 system stream multiplexer
tarnmux muxes MPEG-1 video and MPEG audio (layers I, II and III) elementary
streams into one MPEG-1 system stream (ISO/IEC 11172-1) and checks system
streams.

The multiplexer itself is the filter module of the tarn-mpeg1mux package.")
string(TOUPPER ${TARN_TOOL_COMPONENT} tarn_upper)
set(CPACK_DEBIAN_${tarn_upper}_PACKAGE_SHLIBDEPS ON)
# tarnmux loads its own architecture's module by path, from the library directory.
set(CPACK_DEBIAN_${tarn_upper}_PACKAGE_DEPENDS "tarn-mpeg1mux (= ${TARN_DEB_VERSION})")
configure_file(${tarn_deb_texts}/tarnmux.prerm ${tarn_deb_control}/tarnmux/prerm COPYONLY)
install(FILES ${tarn_deb_texts}/tarnmux.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tarnmux
  COMPONENT ${TARN_TOOL_COMPONENT} EXCLUDE_FROM_ALL)
set(CPACK_DEBIAN_${tarn_upper}_PACKAGE_CONTROL_EXTRA ${tarn_deb_control}/tarnmux/prerm)

tarn_deb_package(${TARN_DEV_COMPONENT} libtarn-dev libdevel
  "Tarn platform library and filter base classes: development files
The headers of the Tarn platform layer (a Win32, COM and DirectShow subset),
the static DirectShow-style filter base classes, the class identifier of
the MPEG-1 multiplexer, the C and C++ headers of libtarnmux, a CMake
package (find_package(Tarn)) and pkg-config files (tarn, tarnmux).

Applications built with it create the multiplexer of the tarn-mpeg1mux
package with CoCreateInstance.")
string(TOUPPER ${TARN_DEV_COMPONENT} tarn_upper)
set(tarn_dev_depends "")
foreach(library IN LISTS CPACK_TARN_LIBRARY_PACKAGES)
  list(APPEND tarn_dev_depends "${CPACK_DEBIAN_${library}_PACKAGE_NAME} (= ${TARN_DEB_VERSION})")
endforeach()
list(JOIN tarn_dev_depends ", " CPACK_DEBIAN_${tarn_upper}_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_${tarn_upper}_PACKAGE_RECOMMENDS "tarn-mpeg1mux (= ${TARN_DEB_VERSION})")
list(APPEND CPACK_TARN_MULTIARCH_SAME libtarn-dev)
tarn_deb_taken_from_tarnmux(${tarn_upper})

if(TARGET gsttarn)
  tarn_deb_package(${TARN_GST_COMPONENT} gstreamer1.0-tarn video
    "GStreamer plugin for MPEG-1 system streams with the Tarn multiplexer
The GStreamer element tarnmpeg1mux muxes MPEG-1 video and MPEG audio
(layers I, II and III) into one MPEG-1 system stream (ISO/IEC 11172-1)
through libtarnmux and the Tarn multiplexer, in pipelines of
gst-launch-1.0, encodebin and applications built on GStreamer.")
  string(TOUPPER ${TARN_GST_COMPONENT} tarn_upper)
  # GStreamer's libraries and libtarnmux1 (which brings the module) from dpkg-shlibdeps.
  set(CPACK_DEBIAN_${tarn_upper}_PACKAGE_SHLIBDEPS ON)
  # A plugin in the multiarch library directory: each architecture's GStreamer loads its own.
  list(APPEND CPACK_TARN_MULTIARCH_SAME gstreamer1.0-tarn)
endif()

set(CPACK_PACKAGE_NAME tarn)
set(CPACK_PACKAGE_VENDOR "Tarn")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${tarn_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARN_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE tarn)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARN_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The packages carry stripped binaries; their debug information goes into -dbgsym packages,
# from the unstripped files of the build's programs and shared objects (TarnDebPostBuild.cmake
# finds each packaged file's by build-id).
set(CPACK_STRIP_FILES ON)
function(tarn_binary_files directory out)
  set(files "")
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      list(APPEND files $<TARGET_FILE:${target}>)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    tarn_binary_files(${subdirectory} below)
    list(APPEND files ${below})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
tarn_binary_files(${PROJECT_SOURCE_DIR} tarn_unstripped_files)

# At cpack time: the library packages' own dependencies, and the Multi-Arch fields.
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/TarnCPackProject.cmake CONTENT
"set(CPACK_TARN_LIBRARY_FILES \"${tarn_library_files}\")
set(CPACK_TARN_UNSTRIPPED_FILES \"${tarn_unstripped_files}\")
set(CPACK_TARN_LIBRARY_ROOTS \"${tarn_library_roots}\")
set(CPACK_TARN_DEBIAN_TEXTS \"${tarn_deb_texts}\")
set(CPACK_TARN_SHLIBDEPS_DIR \"${tarn_deb_control}/shlibdeps\")
include(\"${PROJECT_SOURCE_DIR}/cmake/TarnCPackDeb.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/TarnCPackProject.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/TarnDebPostBuild.cmake)
include(CPack)
