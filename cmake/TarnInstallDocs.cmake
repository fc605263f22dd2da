# Installed documents in the form Debian asks for, in every prefix: manual pages and changelogs
# compressed, the README without links into the source tree.
find_program(TARN_GZIP gzip REQUIRED)

# tarn_install_compressed(SOURCE DESTINATION COMPONENT [NAME name] [EXCLUDE_FROM_ALL]): installs
# SOURCE (under NAME if given) with .gz appended, compressed with gzip -9n: the best ratio, and
# no file name or time stamp inside, so the same text always gives the same bytes.
function(tarn_install_compressed source destination component)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "NAME" "" ${ARGN})
  get_filename_component(name ${source} NAME)
  if(ARG_NAME)
    set(name ${ARG_NAME})
  endif()
  set(plain ${PROJECT_BINARY_DIR}/compressed/${name})
  if(NOT TARGET tarn_compressed_${name})
    add_custom_command(OUTPUT ${plain}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
      COMMAND ${TARN_GZIP} -9nf ${plain}
      DEPENDS ${source} VERBATIM)
    add_custom_target(tarn_compressed_${name} ALL DEPENDS ${plain}.gz)
  endif()
  set(exclude "")
  if(ARG_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${plain}.gz DESTINATION ${destination} COMPONENT ${component} ${exclude})
endfunction()

# tarn_install_readme(SOURCE DESTINATION COMPONENT): installs the README with its links into the
# source tree turned into plain text: those files are not installed beside it.
function(tarn_install_readme source destination component)
  get_filename_component(name ${source} NAME)
  set(output ${PROJECT_BINARY_DIR}/installed-docs/${name})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${output}
      -P ${PROJECT_SOURCE_DIR}/cmake/TarnReadmeWithoutLinks.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/TarnReadmeWithoutLinks.cmake VERBATIM)
  add_custom_target(tarn_installed_readme ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${destination} COMPONENT ${component})
endfunction()
