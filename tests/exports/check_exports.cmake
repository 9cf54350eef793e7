# Compares the exported names of one library with the expected list.
#   cmake -DFORMAT=elf -DTOOL=<nm> -DLIBRARY=<file> -DEXPECTED=<a;b;c> -P check_exports.cmake
#   cmake -DFORMAT=pe -DTOOL=<objdump> -DLIBRARY=<file> -DEXPECTED=<a;b;c> -P check_exports.cmake
# ELF: the defined dynamic symbols (nm -D). PE: the names of the export table
# (objdump -p). Any missing or extra name fails, and so does a library that
# exports nothing: a DLL linked with an ELF version script comes out so,
# without a warning.
foreach(var FORMAT TOOL LIBRARY EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_exports: ${var} not given")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "check_exports: no such file: ${LIBRARY}")
endif()

if(FORMAT STREQUAL "elf")
  set(command "${TOOL}" -D --defined-only --format=posix "${LIBRARY}")
elseif(FORMAT STREQUAL "pe")
  set(command "${TOOL}" -p "${LIBRARY}")
else()
  message(FATAL_ERROR "check_exports: FORMAT must be elf or pe, not '${FORMAT}'")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check_exports: ${TOOL} failed on ${LIBRARY}: ${errors}")
endif()

set(found "")
string(REPLACE "\n" ";" lines "${listing}")
if(FORMAT STREQUAL "elf")
  # POSIX format: "<name> <type> <value> [<size>]" per line.
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) ")
      list(APPEND found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
else()
  # The names follow the heading "[Ordinal/Name Pointer] Table", one
  # "\t[   0] <name>" per line, up to the first blank line.
  set(in_table FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(in_table TRUE)
    elseif(in_table AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] +([^ ]+)$")
      list(APPEND found "${CMAKE_MATCH_1}")
    elseif(in_table)
      break()
    endif()
  endforeach()
endif()

if(NOT found)
  # Indented lines are printed as they are, not rewrapped: a test can match
  # them.
  message(FATAL_ERROR "${LIBRARY}:\n  exports nothing\n  expected: ${EXPECTED}")
endif()
list(SORT found)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT found STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "${LIBRARY}: exports differ\n  missing: ${missing}\n  extra: ${extra}")
endif()
message(STATUS "${LIBRARY}: exports ${found}")
