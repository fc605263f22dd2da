# What `cmake --install` puts where, the CMake package (find_package(Tarn)) and tarn.pc. Every
# path between installed files is relative, so the tree can be moved. Every rule names the
# component, and so the Debian package, that carries the file (cmake/TarnDebian.cmake).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(TarnInstallDocs)

# The COM module is loaded by path, never linked: no soname, no versioned file name.
set(TARN_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/tarn)
set(TARN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tarn)
set(TARN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarn)
# The components: the tool, the multiplexer's module (with the program that registers it for the
# machine), one per shared library (TARN_LIBRARY_COMPONENT_<target>), and the development files.
set(TARN_TOOL_COMPONENT tarnmux)
set(TARN_MODULE_COMPONENT module)
set(TARN_DEV_COMPONENT dev)
# A shared library's component is named as Debian names its package: lib<name><soversion>, with
# a '-' before the soversion when the name ends in a digit.
function(tarn_library_component target)
  get_target_property(name ${target} OUTPUT_NAME)
  get_target_property(soversion ${target} SOVERSION)
  if(name MATCHES "[0-9]$")
    set(soversion "-${soversion}")
  endif()
  set(TARN_LIBRARY_COMPONENT_${target} lib${name}${soversion} PARENT_SCOPE)
endfunction()

file(RELATIVE_PATH tarn_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH tarn_bin_to_module
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/tarn)
file(RELATIVE_PATH tarn_module_to_lib
  ${CMAKE_INSTALL_FULL_LIBDIR}/tarn ${CMAKE_INSTALL_FULL_LIBDIR})
string(REGEX REPLACE "/$" "" tarn_module_to_lib "${tarn_module_to_lib}")

# Where the dynamic linker looks anyway (/usr) binaries carry no RUNPATH, as Debian wants;
# under any other prefix they find the libraries relative to themselves, so the tree can move.
list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" tarn_libdir_index)
function(tarn_relative_install_rpath target relative)
  if(tarn_libdir_index EQUAL -1)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${relative}")
  endif()
endfunction()

# Shared objects are not programs: installed without the executable bit.
set(TARN_SHARED_OBJECT_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The class identifier of the multiplexer, for applications that create it with CoCreateInstance.
add_library(tarn_mpeg1mux_clsid INTERFACE)
target_include_directories(tarn_mpeg1mux_clsid INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${TARN_INSTALL_INCLUDEDIR}>)

set_target_properties(tarn_platform PROPERTIES EXPORT_NAME platform)
set_target_properties(tarn_strmbase PROPERTIES EXPORT_NAME strmbase)
set_target_properties(tarn_mpeg1mux_clsid PROPERTIES EXPORT_NAME mpeg1mux_clsid)
# The installed headers need C++20; consumers get it from the targets, whatever their default.
foreach(exported IN ITEMS tarn_platform tarn_strmbase tarn_mpeg1mux_clsid)
  target_compile_features(${exported} INTERFACE cxx_std_20)
endforeach()

tarn_library_component(tarn_platform)
install(TARGETS tarn_platform EXPORT TarnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} PERMISSIONS ${TARN_SHARED_OBJECT_PERMISSIONS}
    COMPONENT ${TARN_LIBRARY_COMPONENT_tarn_platform} NAMELINK_COMPONENT ${TARN_DEV_COMPONENT}
  INCLUDES DESTINATION ${TARN_INSTALL_INCLUDEDIR})
install(TARGETS tarn_strmbase tarn_mpeg1mux_clsid EXPORT TarnTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${TARN_DEV_COMPONENT}
  INCLUDES DESTINATION ${TARN_INSTALL_INCLUDEDIR})
# A stripped install (the packages) leaves the base classes' debug information out too, as
# Debian's tools do; CMake strips only programs and shared libraries.
get_target_property(tarn_strmbase_type tarn_strmbase TYPE)
if(tarn_strmbase_type STREQUAL "STATIC_LIBRARY")
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tarn_strmbase>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT ${TARN_DEV_COMPONENT})
endif()

# Headers keep the paths they are included by: "platform/win32/types.h" under include/tarn.
# The filter graph's own headers stay inside the library.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ DESTINATION ${TARN_INSTALL_INCLUDEDIR}/platform
  COMPONENT ${TARN_DEV_COMPONENT}
  FILES_MATCHING PATTERN "*.h"
  PATTERN "graph" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/server/mpeg1mux_clsid.h
  ${PROJECT_SOURCE_DIR}/server/mpeg1mux_output_flush.h
  ${PROJECT_SOURCE_DIR}/server/mpeg1mux_timing.h
  DESTINATION ${TARN_INSTALL_INCLUDEDIR}/server COMPONENT ${TARN_DEV_COMPONENT})

if(TARGET tarnmux)
  tarn_relative_install_rpath(tarnmux ${tarn_bin_to_lib})
  # tarnmux looks for the module beside itself (the build tree), then here.
  target_compile_definitions(tarnmux_cli PRIVATE TARNMUX_MODULE_DIR="${tarn_bin_to_module}")
  install(TARGETS tarnmux RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT ${TARN_TOOL_COMPONENT})
  tarn_install_compressed(${PROJECT_SOURCE_DIR}/docs/tarnmux.1
    ${CMAKE_INSTALL_MANDIR}/man1 ${TARN_TOOL_COMPONENT})
  # The shape of `tarnmux check --json`, for scripts that validate what they read; kept as it
  # is (not compressed), so that a validator can load it from there.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/tarnmux-check.schema.json
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/tarnmux COMPONENT ${TARN_TOOL_COMPONENT})
endif()
if(TARGET tarnmpeg1mux)
  tarn_relative_install_rpath(tarnmpeg1mux ${tarn_module_to_lib})
  install(TARGETS tarnmpeg1mux
    LIBRARY DESTINATION ${TARN_INSTALL_MODULEDIR} PERMISSIONS ${TARN_SHARED_OBJECT_PERMISSIONS}
      NAMELINK_SKIP COMPONENT ${TARN_MODULE_COMPONENT})
endif()
# The module's package registers it with this program, beside it: tarnmux may not be installed.
tarn_relative_install_rpath(tarn-regsvr ${tarn_module_to_lib})
install(TARGETS tarn-regsvr RUNTIME DESTINATION ${TARN_INSTALL_MODULEDIR}
  COMPONENT ${TARN_MODULE_COMPONENT})
set(TARN_INSTALLED_MODULE ${CMAKE_INSTALL_FULL_LIBDIR}/tarn/libtarnmpeg1mux.so)
set(TARN_INSTALLED_REGSVR ${CMAKE_INSTALL_FULL_LIBDIR}/tarn/tarn-regsvr)
tarn_install_doc(${PROJECT_SOURCE_DIR}/packaging/README
  ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarnmux ${TARN_TOOL_COMPONENT} NAME README)

install(EXPORT TarnTargets NAMESPACE Tarn:: DESTINATION ${TARN_INSTALL_CMAKEDIR}
  COMPONENT ${TARN_DEV_COMPONENT})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TarnConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarnConfig.cmake
  INSTALL_DESTINATION ${TARN_INSTALL_CMAKEDIR}
  PATH_VARS TARN_INSTALL_MODULEDIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarnConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarnConfig.cmake ${PROJECT_BINARY_DIR}/TarnConfigVersion.cmake
  DESTINATION ${TARN_INSTALL_CMAKEDIR} COMPONENT ${TARN_DEV_COMPONENT})

# Under /usr (where the linker looks anyway) the files name the prefix as Debian's own do, so
# that pkg-config leaves out the system's directories; under any other prefix pkg-config finds
# it from the file's own place, so the tree may move here as well.
if(tarn_libdir_index EQUAL -1)
  file(RELATIVE_PATH tarn_pc_to_prefix
    ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  set(TARN_PC_PREFIX "\${pcfiledir}/${tarn_pc_to_prefix}")
else()
  set(TARN_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarn.pc.in ${PROJECT_BINARY_DIR}/tarn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT ${TARN_DEV_COMPONENT})

include(TarnInstallMux)
include(TarnInstallGst)
include(TarnDebian)
