# Fails when a source file includes a project header across a forbidden edge.
# Run as: cmake -DSOURCE_DIR=<repo> -P check_layers.cmake
#
# The layers, each allowed to include only the prefixes listed for it (and the
# standard library); the most specific folder of a file decides:
#   plugin/         -> method folders, strings/, host/, platform/
#   encodings/, bytes/, numeric/ (methods) -> its own folder, strings/, host/, platform/
#   */kernels/      -> its own kernels, strings/span.h, strings/work_buffer.h, platform/heap.h,
#                      platform/fault_plan.h, platform/instruction_sets.h
#   strings/        -> strings/, host/, platform/
#   host/           -> host/, platform/
#   platform/       -> platform/
#   runtime/        -> runtime/, host/host_abi.h, host/entry_points.h, platform/fault_plan.h,
#                      platform/handle_set.h, platform/instruction_sets.h
#   tools/          -> tools/, runtime/, host/host_abi.h, host/entry_points.h, platform/
# tests/, bench/ and fuzz/ may include anything.
cmake_minimum_required(VERSION 3.20)

set(kernel_allowed "strings/span.h" "strings/work_buffer.h" "platform/heap.h" "platform/fault_plan.h"
    "platform/instruction_sets.h")
set(rules
    "encodings/kernels/=encodings/kernels/"
    "bytes/kernels/=bytes/kernels/"
    "numeric/kernels/=numeric/kernels/"
    "plugin/=plugin/,encodings/,bytes/,numeric/,strings/,host/,platform/"
    "encodings/=encodings/,strings/,host/,platform/"
    "bytes/=bytes/,strings/,host/,platform/"
    "numeric/=numeric/,strings/,host/,platform/"
    "strings/=strings/,host/,platform/"
    "host/=host/,platform/"
    "platform/=platform/"
    "runtime/=runtime/,host/host_abi.h,host/entry_points.h,platform/fault_plan.h,platform/handle_set.h,platform/instruction_sets.h"
    "tools/=tools/,runtime/,host/host_abi.h,host/entry_points.h,platform/")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/plugin/*.[ch]* ${SOURCE_DIR}/host/*.[ch]* ${SOURCE_DIR}/platform/*.[ch]*
     ${SOURCE_DIR}/strings/*.[ch]* ${SOURCE_DIR}/encodings/*.[ch]* ${SOURCE_DIR}/bytes/*.[ch]*
     ${SOURCE_DIR}/numeric/*.[ch]* ${SOURCE_DIR}/runtime/*.[ch]* ${SOURCE_DIR}/tools/*.[ch]*)

set(violations "")
foreach(source ${sources})
  set(allowed "")
  foreach(rule ${rules})
    string(REGEX REPLACE "=.*" "" folder "${rule}")
    string(FIND "${source}" "${folder}" at)
    if(at EQUAL 0)
      string(REGEX REPLACE "^[^=]*=" "" allowed "${rule}")
      string(REPLACE "," ";" allowed "${allowed}")
      if(folder MATCHES "kernels/$")
        list(APPEND allowed ${kernel_allowed})
      endif()
      break()
    endif()
  endforeach()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^#include \"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${line}")
    set(ok FALSE)
    foreach(prefix ${allowed})
      string(FIND "${header}" "${prefix}" at)
      if(at EQUAL 0)
        set(ok TRUE)
        break()
      endif()
    endforeach()
    if(NOT ok)
      string(APPEND violations "  ${source} includes ${header}\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes across a forbidden edge:\n${violations}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files, every include along an allowed edge")
