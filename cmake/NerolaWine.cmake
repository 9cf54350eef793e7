# Running the Windows test programs on the build machine. CTest starts every
# test program through wine (the cross-compiling emulator), in a wine prefix
# inside the build folder and without a display: no window opens, no dialog
# waits for an answer, no add-on (.NET, the HTML engine) is offered for
# download, and wine's own diagnostics stay off the test output.
find_program(NEROLA_WINE wine REQUIRED)
find_program(NEROLA_WINESERVER wineserver REQUIRED)

set(NEROLA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
set(NEROLA_WINE_ENV
  --unset=DISPLAY --unset=WAYLAND_DISPLAY
  WINEPREFIX=${NEROLA_WINE_PREFIX}
  WINEARCH=win32
  WINEDEBUG=-all
  WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${NEROLA_WINE_ENV} ${NEROLA_WINE})

# One wine server for the whole run, started before the first test and
# stopped after the last. The server and wine's system processes outlive
# the program that starts them and keep its output open; started by a test
# program, they would hold CTest's output pipe and the run would not end.
# Started here, with their output going to a log file, they hold nothing.
set(NEROLA_EMULATOR_FIXTURE wine_server)
foreach(action IN ITEMS start stop)
  add_test(NAME wine_server_${action}
    COMMAND ${CMAKE_COMMAND} -E env ${NEROLA_WINE_ENV}
      ${CMAKE_COMMAND} -DACTION=${action} -DWINE=${NEROLA_WINE} -DWINESERVER=${NEROLA_WINESERVER}
        -DLOG=${CMAKE_BINARY_DIR}/wine-${action}.log -P ${CMAKE_CURRENT_LIST_DIR}/wine_server.cmake)
endforeach()
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP ${NEROLA_EMULATOR_FIXTURE} LABELS wine)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP ${NEROLA_EMULATOR_FIXTURE} LABELS wine)
