# Run by cpack after the packages are built (CPACK_POST_BUILD_SCRIPTS). dpkg-deb takes each
# package apart and builds it again:
#  - CPack writes no Multi-Arch field: the packages of CPACK_TARN_MULTIARCH_SAME get
#    "Multi-Arch: same" after their Architecture field;
#  - as dh_strip does, each stripped ELF file of a package gets a .gnu_debuglink to its debug
#    information, which goes into <package>-dbgsym (/usr/lib/debug/.build-id/xx/yyyy.debug,
#    compressed), taken from the build tree's unstripped file with the same build-id.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

function(tarn_build_id file out)
  execute_process(COMMAND readelf -n ${file} OUTPUT_VARIABLE notes ERROR_QUIET
    RESULT_VARIABLE result)
  set(id "")
  if(result EQUAL 0 AND notes MATCHES "Build ID: ([0-9a-f]+)")
    set(id ${CMAKE_MATCH_1})
  endif()
  set(${out} ${id} PARENT_SCOPE)
endfunction()

# The unstripped files of the build tree by build-id.
foreach(file IN LISTS CPACK_TARN_UNSTRIPPED_FILES)
  tarn_build_id(${file} id)
  if(id)
    set(unstripped_${id} ${file})
  endif()
endforeach()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND dpkg-deb --field ${deb} Package
    OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(tree ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/postbuild/${package})
  set(debug_tree ${tree}-dbgsym)
  file(REMOVE_RECURSE ${tree} ${debug_tree})
  file(MAKE_DIRECTORY ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE files LIST_DIRECTORIES false ${tree}/usr/*)
  set(build_ids "")
  foreach(file IN LISTS files)
    if(IS_SYMLINK ${file} OR file MATCHES "\\.a$")
      continue()
    endif()
    tarn_build_id(${file} id)
    if(NOT id)
      continue()
    endif()
    if(NOT DEFINED unstripped_${id})
      message(FATAL_ERROR "${file}: no program or shared object of the build has its build-id ${id}")
    endif()
    string(SUBSTRING ${id} 0 2 head)
    string(SUBSTRING ${id} 2 -1 rest)
    set(debug_file ${debug_tree}/usr/lib/debug/.build-id/${head}/${rest}.debug)
    file(MAKE_DIRECTORY ${debug_tree}/usr/lib/debug/.build-id/${head})
    execute_process(COMMAND objcopy --only-keep-debug --compress-debug-sections
        ${unstripped_${id}} ${debug_file} COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD ${debug_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    execute_process(COMMAND objcopy --add-gnu-debuglink=${debug_file} ${file}
      COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND build_ids ${id})
  endforeach()

  file(READ ${tree}/DEBIAN/control control)
  set(multiarch "")
  if(package IN_LIST CPACK_TARN_MULTIARCH_SAME)
    string(REGEX REPLACE "(Architecture: [^\n]*\n)" "\\1Multi-Arch: same\n" control "${control}")
    set(multiarch "Multi-Arch: same\n")
  endif()
  file(WRITE ${tree}/DEBIAN/control "${control}")
  # The debug links change the files' checksums.
  execute_process(COMMAND sh -c "find usr -type f -exec md5sum {} + | sort -k 2 > DEBIAN/md5sums"
    WORKING_DIRECTORY ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

  if(build_ids)
    list(SORT build_ids)
    list(JOIN build_ids " " build_ids)
    string(REGEX MATCH "Version: ([^\n]*)" _ "${control}")
    set(version ${CMAKE_MATCH_1})
    string(REGEX MATCH "Architecture: ([^\n]*)" _ "${control}")
    set(architecture ${CMAKE_MATCH_1})
    execute_process(COMMAND du -sk --apparent-size ${debug_tree}/usr
      OUTPUT_VARIABLE size COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "^[0-9]+" size "${size}")
    # Its copyright and changelog are its package's, as dh_strip links them.
    file(MAKE_DIRECTORY ${debug_tree}/DEBIAN ${debug_tree}/usr/share/doc)
    file(CREATE_LINK ${package} ${debug_tree}/usr/share/doc/${package}-dbgsym SYMBOLIC)
    file(WRITE ${debug_tree}/DEBIAN/control "Package: ${package}-dbgsym
Source: ${CPACK_DEBIAN_PACKAGE_SOURCE}
Version: ${version}
Auto-Built-Package: debug-symbols
Architecture: ${architecture}
${multiarch}Maintainer: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}
Installed-Size: ${size}
Depends: ${package} (= ${version})
Section: debug
Priority: optional
Description: debug symbols for ${package}
Build-Ids: ${build_ids}
")
    execute_process(COMMAND sh -c "find usr -type f -exec md5sum {} + | sort -k 2 > DEBIAN/md5sums"
      WORKING_DIRECTORY ${debug_tree} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb --root-owner-group --build ${debug_tree}
        ${CPACK_PACKAGE_DIRECTORY}/${package}-dbgsym_${version}_${architecture}.deb
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree} ${debug_tree})
endforeach()
