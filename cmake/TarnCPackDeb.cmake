# Read by cpack (CPACK_PROJECT_CONFIG_FILE, through the build tree's TarnCPackProject.cmake).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# Each package has a synopsis of its own, the first line of its description; CPack would put
# the project's summary in front of every one.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

# Each library's symbols file, as dpkg-gensymbols writes it from packaging/debian/<package>.symbols
# (-c4: an export missing from that file, or listed but gone, stops the build), and its shlibs
# file, which asks for the newest version the symbols file names. dpkg-shlibdeps below reads both.
foreach(component library root IN ZIP_LISTS
        CPACK_TARN_LIBRARY_PACKAGES CPACK_TARN_LIBRARY_FILES CPACK_TARN_LIBRARY_ROOTS)
  set(package ${CPACK_DEBIAN_${component}_PACKAGE_NAME})
  set(template ${CPACK_TARN_DEBIAN_TEXTS}/${package}.symbols)
  set(dir ${CPACK_TARN_SHLIBDEPS_DIR}/${component})
  file(MAKE_DIRECTORY ${dir}/debian)
  file(WRITE ${dir}/debian/control "")
  # A copy as it is installed: the build tree's RUNPATH would lead dpkg-shlibdeps to our other
  # libraries in the build tree, which belong to no package.
  file(COPY ${library} DESTINATION ${dir})
  get_filename_component(name ${library} NAME)
  file(RPATH_REMOVE FILE ${dir}/${name})
  execute_process(COMMAND dpkg-gensymbols -c4 -p${package}
      -v${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}
      -P${dir} -e${dir}/${name} -I${template} -O${root}/DEBIAN/symbols
    WORKING_DIRECTORY ${dir}
    OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${package}: the library's exports and packaging/debian/${package}.symbols "
      "differ (add a new export with the version that first has it):\n${report}")
  endif()
  file(STRINGS ${template} lines REGEX "^ ")
  set(newest "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".* " "" version "${line}")
    if(newest)
      execute_process(COMMAND dpkg --compare-versions ${version} gt ${newest}
        RESULT_VARIABLE older)
      if(NOT older EQUAL 0)
        continue()
      endif()
    endif()
    set(newest ${version})
  endforeach()
  file(STRINGS ${template} header LIMIT_COUNT 1)
  string(REGEX MATCH "^lib([^ ]+)\\.so\\.([^ ]+) " soname "${header}")
  file(WRITE ${root}/DEBIAN/shlibs
    "lib${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${package} (>= ${newest})\n")
endforeach()


# The library packages' dependencies, from dpkg-shlibdeps as for the other packages (a library
# that links another of ours finds it, and its shlibs file, among the private directories).
# CPack's own run would also give them postinst and postrm scripts that call ldconfig, which
# their ldconfig trigger makes needless (and Debian forbids).
set(private_dirs "")
foreach(dir IN LISTS CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS)
  list(APPEND private_dirs -l${dir})
endforeach()
foreach(component library IN ZIP_LISTS CPACK_TARN_LIBRARY_PACKAGES CPACK_TARN_LIBRARY_FILES)
  set(dir ${CPACK_TARN_SHLIBDEPS_DIR}/${component})
  get_filename_component(name ${library} NAME)
  execute_process(COMMAND dpkg-shlibdeps ${private_dirs} -O ${dir}/${name}
    WORKING_DIRECTORY ${dir}
    OUTPUT_VARIABLE depends ERROR_VARIABLE errors RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps ${library}: ${errors}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" depends "${depends}")
  if(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS)
    string(PREPEND depends "${CPACK_DEBIAN_${component}_PACKAGE_DEPENDS}, ")
  endif()
  set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "${depends}")
  set(CPACK_DEBIAN_${component}_PACKAGE_SHLIBDEPS OFF)
endforeach()
