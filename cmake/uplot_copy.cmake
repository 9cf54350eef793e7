# The copy of uplot kept in third_party/uplot/ (the files the pages inline and
# the licence), against the version package-lock.json pins as npm installed
# it into node_modules/.
#   cmake -DSOURCE_DIR=<checkout> -P uplot_copy.cmake
#       fails unless the kept files are the locked version's, byte for byte
#       (the test third_party_uplot)
#   cmake -DSOURCE_DIR=<checkout> -DREFRESH=ON -P uplot_copy.cmake
#       copies them from node_modules/ (make refresh-uplot)
set(kept ${SOURCE_DIR}/third_party/uplot)
set(package ${SOURCE_DIR}/node_modules/uplot)
# Kept file -> the package's file it is a copy of.
set(copies
  "uPlot.iife.min.js=dist/uPlot.iife.min.js"
  "uPlot.min.css=dist/uPlot.min.css"
  "LICENSE=LICENSE")

file(READ ${SOURCE_DIR}/package-lock.json lock)
string(JSON locked GET "${lock}" packages node_modules/uplot version)
if(NOT EXISTS ${package}/package.json)
  message(FATAL_ERROR "${package} is missing: run `npm ci` in ${SOURCE_DIR} (make deps does)")
endif()
file(READ ${package}/package.json manifest)
string(JSON installed GET "${manifest}" version)
if(NOT installed STREQUAL locked)
  message(FATAL_ERROR "node_modules has uplot ${installed}, package-lock.json pins ${locked}: run `npm ci`")
endif()

if(REFRESH)
  foreach(copy IN LISTS copies)
    string(REPLACE "=" ";" pair "${copy}")
    list(GET pair 0 name)
    list(GET pair 1 source)
    file(COPY_FILE ${package}/${source} ${kept}/${name})
  endforeach()
  message(STATUS "third_party/uplot/ now holds uplot ${locked}")
  return()
endif()

set(stale)
foreach(copy IN LISTS copies)
  string(REPLACE "=" ";" pair "${copy}")
  list(GET pair 0 name)
  list(GET pair 1 source)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${kept}/${name} ${package}/${source}
    RESULT_VARIABLE differs)
  if(differs)
    list(APPEND stale ${name})
  endif()
endforeach()
if(stale)
  list(JOIN stale ", " stale)
  message(FATAL_ERROR "third_party/uplot/ differs from uplot ${locked} in: ${stale}; "
    "`make refresh-uplot` copies the locked version's files")
endif()
message(STATUS "third_party/uplot/ is uplot ${locked}")
