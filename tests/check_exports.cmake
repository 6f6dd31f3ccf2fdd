# The loadable plug-in exports REALPluginMain and no other symbol.
# Usage: cmake -DMODULE=path/to/zqt_string_plugin.so [-DNM=nm] -P check_exports.cmake
# NM: the build's nm (CMAKE_NM), which reads the module's target.
if(NOT NM)
  find_program(NM nm REQUIRED)
endif()
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "REALPluginMain")
  message(FATAL_ERROR "expected only REALPluginMain to be exported, found: ${names}")
endif()
message(STATUS "exports: ${names}")
