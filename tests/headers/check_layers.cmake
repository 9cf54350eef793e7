# Each layer of the host includes only its own headers and those of the
# layers below it (host/CMakeLists.txt draws them); host/common knows nothing
# of the plant, and the description reader's own headers stay inside it.
#
#   cmake -DSOURCE_DIR=<project root> -P check_layers.cmake
#
cmake_minimum_required(VERSION 3.25)

# Lists every include that reaches past its layer and fails when there is one.

# The folders a layer's files may include, besides the system's and the
# third-party packages' headers.
set(below_common "host/common")
set(below_settings ${below_common} "host/settings" "plant")
set(below_loading ${below_settings} "host/loading" "frame" "calcvar")
set(below_description ${below_settings} "host/description" "calcvar")
set(below_simulation ${below_loading} "host/simulation")
set(below_outputs ${below_simulation} "host/outputs")
set(below_study ${below_outputs} "host/description" "host/study")
set(below_fit ${below_study} "host/fit")
set(layers common settings loading description simulation outputs study fit)

# Headers of the description reader that no other layer includes.
set(description_internals "host/description/description_detail.h"
  "host/description/description_reader.h")

set(found "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files "${SOURCE_DIR}/host/${layer}/*.h" "${SOURCE_DIR}/host/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^(host/[^/]+|[^/]+)/" folder "${header}")
      string(REGEX REPLACE "/$" "" folder "${folder}")
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
      if(NOT folder IN_LIST below_${layer})
        string(APPEND found "  ${shown}: ${header} (layer ${layer})\n")
      elseif(NOT layer STREQUAL "description" AND header IN_LIST description_internals)
        string(APPEND found "  ${shown}: ${header} (the description reader's own)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "includes past their layer:\n${found}")
endif()
