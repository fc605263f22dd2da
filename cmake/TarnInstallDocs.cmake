# Installed documents in the form Debian asks for, in every prefix: manual pages and changelogs
# compressed, and texts in /usr/share/doc as dh_compress leaves them.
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

# tarn_install_doc(SOURCE DESTINATION COMPONENT [NAME name]): a text for /usr/share/doc, as
# dh_compress leaves it: compressed (tarn_install_compressed) when it is larger than 4 kB.
function(tarn_install_doc source destination component)
  cmake_parse_arguments(ARG "" "NAME" "" ${ARGN})
  get_filename_component(name ${source} NAME)
  if(ARG_NAME)
    set(name ${ARG_NAME})
  endif()
  file(SIZE ${source} size)
  if(size GREATER 4096)
    tarn_install_compressed(${source} ${destination} ${component} NAME ${name})
  else()
    install(FILES ${source} DESTINATION ${destination} COMPONENT ${component} RENAME ${name})
  endif()
  # file(SIZE) is read at configure time: a text that grows past the limit configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
