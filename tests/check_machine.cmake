# The loadable plug-in is code for the processor the build was configured
# for: its ELF header names that machine (what `file` reports as "Intel
# 80386", "x86-64" or "ARM aarch64") and that word size.
# Usage: cmake -DMODULE=path/to/zqt_string_plugin.so -DPROCESSOR=<CMAKE_SYSTEM_PROCESSOR> -P check_machine.cmake
if(PROCESSOR MATCHES "^i[3-6]86$")
  set(expected "Intel 80386" 01 0300)
elseif(PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(expected "x86-64" 02 3e00)
elseif(PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(expected "ARM aarch64" 02 b700)
else()
  message(FATAL_ERROR "no ELF machine known for the processor ${PROCESSOR}")
endif()
list(GET expected 0 name)
list(GET expected 1 class)
list(GET expected 2 machine)
# e_ident: "\x7fELF" and the class (1: 32-bit, 2: 64-bit); e_machine, a
# little-endian half-word at offset 18 (every target here is little-endian).
file(READ ${MODULE} magic LIMIT 4 HEX)
file(READ ${MODULE} found_class OFFSET 4 LIMIT 1 HEX)
file(READ ${MODULE} found_machine OFFSET 18 LIMIT 2 HEX)
if(NOT magic STREQUAL "7f454c46")
  message(FATAL_ERROR "${MODULE} is no ELF file")
endif()
if(NOT found_class STREQUAL class OR NOT found_machine STREQUAL machine)
  message(FATAL_ERROR "${MODULE} is ELF class ${found_class}, machine ${found_machine}; "
                      "${PROCESSOR} (${name}) is class ${class}, machine ${machine}")
endif()
message(STATUS "module: ${name}")
