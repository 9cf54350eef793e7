# Starts or stops the wine server of the prefix in WINEPREFIX (set by the
# caller, with the rest of wine's environment).
#   cmake -DACTION=start|stop -DWINE=<wine> -DWINESERVER=<wineserver> -DLOG=<file> -P wine_server.cmake
# Everything wine prints goes to LOG: a process that inherited the caller's
# output would keep it open after this script ends.
foreach(var ACTION WINE WINESERVER LOG)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "wine_server: ${var} not given")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_FILE ${LOG} ERROR_FILE ${LOG})
  set(status ${status} PARENT_SCOPE)
endfunction()

if(ACTION STREQUAL "start")
  # A persistent server (it would otherwise exit a few seconds after each
  # test program), then wineboot: it fills the prefix on the first run
  # and starts the system processes, so no test program starts them. The
  # server works in the prefix's folder, so that must exist first.
  file(MAKE_DIRECTORY "$ENV{WINEPREFIX}")
  # A server left over from an interrupted run of this build folder would
  # refuse the new one; it is of no further use, so it goes first.
  run(${WINESERVER} --kill)
  run(${WINESERVER} --wait)
  run(${WINESERVER} --persistent)
  if(NOT status EQUAL 0)
    file(READ ${LOG} log)
    message(FATAL_ERROR "wine_server: the wine server did not start (${status}):\n${log}")
  endif()
  run(${WINE} wineboot)
  if(NOT status EQUAL 0)
    file(READ ${LOG} log)
    message(FATAL_ERROR "wine_server: wineboot failed (${status}):\n${log}")
  endif()
  message(STATUS "wine server running for $ENV{WINEPREFIX}")
elseif(ACTION STREQUAL "stop")
  # Ends the server of this prefix and every wine process in it, then waits
  # until it is gone, so the next run starts afresh.
  run(${WINESERVER} --kill)
  run(${WINESERVER} --wait)
  message(STATUS "wine server stopped for $ENV{WINEPREFIX}")
else()
  message(FATAL_ERROR "wine_server: ACTION must be start or stop, not '${ACTION}'")
endif()
