# Compares the DLLs that one Windows library imports with the allowed list.
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<file> -DEXPECTED=<a.dll;b.dll> -P check_imports.cmake
# The kernel's machine has the system's DLLs only: an import of a compiler
# runtime DLL (libstdc++, libgcc, winpthread) would stop the library from
# loading there.
foreach(var OBJDUMP LIBRARY EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_imports: ${var} not given")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "check_imports: no such file: ${LIBRARY}")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" RESULT_VARIABLE status
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check_imports: ${OBJDUMP} failed on ${LIBRARY}: ${errors}")
endif()

# One "\tDLL Name: <file>" line per imported DLL.
set(found "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT found CASE INSENSITIVE)
set(expected ${EXPECTED})
list(SORT expected CASE INSENSITIVE)
if(NOT found STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "${LIBRARY}: imports differ\n  missing: ${missing}\n  extra: ${extra}")
endif()

# A thread-local-storage index taken at load must be given back at unload:
# a library that imports TlsAlloc without TlsFree leaks one index per load,
# and a process that loads it about a thousand times runs out of them.
# (That it is freed is shown by the reload test of the stand-in kernel.)
if(listing MATCHES "[ \t]TlsAlloc\n" AND NOT listing MATCHES "[ \t]TlsFree\n")
  message(FATAL_ERROR "${LIBRARY}: imports TlsAlloc but not TlsFree")
endif()
message(STATUS "${LIBRARY}: imports ${found}")
