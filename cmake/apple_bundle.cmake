# The plug-in as the host loads it on Apple platforms: a loadable bundle
# (zqt_string_plugin.bundle) for 32-bit Intel, with the property list of
# cmake/Info.plist.in. The six memory-block operations (NewHandle,
# SetHandleSize, GetHandleSize, HLock, HUnlock, DisposeHandle) are the
# platform's Memory Manager, from the CoreServices framework, so neither our
# stand-in libzqtblocks nor anything else of the Linux build is made here.
# Included from the top-level CMakeLists.txt, which has globbed
# ZQT_PLUGIN_SOURCES. Not built on the project's machines; it needs a
# toolchain and SDK that still target i386.
add_library(zqt_plugin MODULE ${ZQT_PLUGIN_SOURCES})
target_include_directories(zqt_plugin PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(zqt_plugin PROPERTIES
  CXX_STANDARD 17
  # Only REALPluginMain is declared with default visibility.
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  OSX_ARCHITECTURES i386
  BUNDLE TRUE
  BUNDLE_EXTENSION bundle
  PREFIX ""
  OUTPUT_NAME zqt_string_plugin
  MACOSX_BUNDLE_INFO_PLIST ${CMAKE_SOURCE_DIR}/cmake/Info.plist.in
  MACOSX_BUNDLE_BUNDLE_NAME zqt_string_plugin
  MACOSX_BUNDLE_GUI_IDENTIFIER org.zqt.string-plugin
  MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
  MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
  MACOSX_BUNDLE_INFO_STRING "ZQT string plug-in ${PROJECT_VERSION}")
target_link_libraries(zqt_plugin PRIVATE "-framework CoreServices")
install(TARGETS zqt_plugin BUNDLE DESTINATION . LIBRARY DESTINATION .)
