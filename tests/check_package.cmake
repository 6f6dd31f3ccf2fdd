# Builds the tarball with CPack into a temporary folder and checks that it
# is named after the version and holds the installed layout: zqt, the block
# library, the module, the README, the licence and the reference.
# Run as: cmake -DBUILD_DIR=<build> -DVERSION=<x.y.z> -DOUTPUT=<empty folder to use> -P check_package.cmake
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${OUTPUT})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUTPUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${out}${err}")
endif()
file(GLOB tarballs ${OUTPUT}/*.tar.gz)
list(LENGTH tarballs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} tarballs: ${tarballs}")
endif()
get_filename_component(name ${tarballs} NAME)
if(NOT name STREQUAL "zqt-${VERSION}-Linux.tar.gz")
  message(FATAL_ERROR "the tarball is ${name}, not named after the version ${VERSION}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tzf ${tarballs}
                RESULT_VARIABLE status OUTPUT_VARIABLE listing)
foreach(file bin/zqt lib/libzqtblocks.so lib/zqt/zqt_string_plugin.so share/doc/zqt/README.md
             share/doc/zqt/LICENSE share/doc/zqt/docs/methods.md share/doc/zqt/docs/batch-protocol.md)
  if(NOT listing MATCHES "/${file}\n")
    message(FATAL_ERROR "the tarball has no ${file}:\n${listing}")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUTPUT})
