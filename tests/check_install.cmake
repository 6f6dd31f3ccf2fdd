# Installs the build into a temporary prefix and runs the installed zqt from
# there: it must find its block library and the module in the installed
# layout, list the same declarations as the build's zqt, answer one call, and
# show a method's entry from the installed reference; every link of the
# installed Markdown files must reach an installed file.
# Run as: cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder to use> [-DEMULATOR=<command>] -P check_install.cmake
# EMULATOR: what runs the build's programs on a cross build (a list: the
# emulator and its arguments); empty on a native build.
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${status}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
foreach(file bin/zqt lib/libzqtblocks.so lib/zqt/zqt_string_plugin.so share/doc/zqt/README.md
             share/doc/zqt/LICENSE share/doc/zqt/CHANGELOG.md share/doc/zqt/docs/methods.md)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "the install has no ${file}")
  endif()
endforeach()

# Every relative link of the installed Markdown files reaches an installed file.
file(GLOB_RECURSE documents ${PREFIX}/share/doc/zqt/*.md)
foreach(document ${documents})
  file(READ ${document} text)
  # A bracket in a list element would keep CMake from splitting the list.
  string(REPLACE "](" "<link>(" text "${text}")
  string(REGEX MATCHALL "<link>\\([^)#]+[)#]" links "${text}")
  get_filename_component(folder ${document} DIRECTORY)
  foreach(link ${links})
    string(REGEX REPLACE "^<link>\\(([^)#]+)[)#]$" "\\1" target "${link}")
    if(target MATCHES "^[a-z]+:")
      continue()
    endif()
    if(NOT EXISTS ${folder}/${target})
      message(FATAL_ERROR "${document} links to ${target}, which is not installed")
    endif()
  endforeach()
endforeach()

# The installed zqt is moved with its tree: only relative paths may lead it.
file(RENAME ${PREFIX} ${PREFIX}-moved)
set(PREFIX ${PREFIX}-moved)
set(zqt ${PREFIX}/bin/zqt)

run(${EMULATOR} ${BUILD_DIR}/zqt list)
set(expected "${out}")
run(${EMULATOR} ${zqt} list)
if(NOT out STREQUAL expected OR out STREQUAL "")
  message(FATAL_ERROR "the installed zqt lists:\n${out}\nthe build's zqt:\n${expected}")
endif()

run(${EMULATOR} ${zqt} call EncodingToHTMLZQT "a<b")
if(NOT out STREQUAL "a&lt;b")
  message(FATAL_ERROR "the installed zqt answered \"${out}\" (${err})")
endif()

# The installed zqt finds the installed reference.
run(${EMULATOR} ${zqt} call --help EncodingToHTMLZQT)
if(NOT out MATCHES "^EncodingToHTMLZQT\\(s as string\\) as string\n\n#+ [^\n]*EncodingToHTMLZQT")
  message(FATAL_ERROR "the installed zqt's help:\n${out}")
endif()
file(REMOVE_RECURSE ${PREFIX})
