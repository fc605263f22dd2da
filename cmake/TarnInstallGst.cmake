# The GStreamer plugin's part of the installed tree: libgsttarn.so in GStreamer's plugin
# directory under the library directory (lib/<multiarch>/gstreamer-1.0 under /usr), in a
# component of its own, the Debian package gstreamer1.0-tarn. Included by TarnInstall.cmake.
if(NOT TARGET gsttarn)
  return()
endif()

set(TARN_GST_COMPONENT gst)
# libtarnmux is in the library directory above the plugin's.
tarn_relative_install_rpath(gsttarn "..")
install(TARGETS gsttarn
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0
    PERMISSIONS ${TARN_SHARED_OBJECT_PERMISSIONS} COMPONENT ${TARN_GST_COMPONENT})
