# Helpers shared by every folder: one place sets warnings, floating-point
# flags, output folders and the export lists of the plug-in libraries.

# Our own code: warnings as errors and strict floating point.
function(nerola_target_defaults target)
  target_compile_options(${target} PRIVATE ${NEROLA_WARNINGS} ${NEROLA_FP_FLAGS})
endfunction()

# A plug-in library's file: `file_name` plus the platform's suffix (.so, .dll)
# in the library folder. CMake counts a DLL as a runtime artefact and its
# import library as an archive; nothing links against a plug-in, so the
# import libraries go to a folder of their own and the library folder holds
# only what the kernel loads.
function(nerola_plugin_output target file_name)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${file_name}"
    LIBRARY_OUTPUT_DIRECTORY ${NEROLA_LIB_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${NEROLA_LIB_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/import)
endfunction()

# Limits a plug-in library's exports to the list `<list_stem>.map` (an ELF
# version script) or `<list_stem>.def` (a module-definition file for a DLL).
# A DLL linked with the version script would come out with an empty export
# table and no warning, so each format gets its own list.
function(nerola_limit_exports target list_stem)
  if(WIN32)
    target_sources(${target} PRIVATE ${list_stem}.def)
  else()
    target_link_options(${target} PRIVATE
      -Wl,--no-undefined -Wl,--version-script=${list_stem}.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list_stem}.map)
  endif()
endfunction()

# A model library: the frame's exports plus the model's sources, built as
# <name>.so (<name>.dll) without the lib prefix; only _SetPath, _GetID and
# _Create leave it.
function(nerola_add_model_library name)
  add_library(${name} SHARED ${ARGN})
  nerola_target_defaults(${name})
  target_link_libraries(${name} PRIVATE nerola_frame)
  nerola_plugin_output(${name} "${name}")
  nerola_limit_exports(${name} ${PROJECT_SOURCE_DIR}/frame/model_exports)
  set_property(GLOBAL APPEND PROPERTY NEROLA_MODEL_LIBRARIES ${name})
endfunction()

# A calculated-variable plug-in: only _GetID and _Create leave it. The file
# name may hold blanks and points ("Nerola3.Steady State.CalcVar.Inflow").
function(nerola_add_calcvar_library target file_name)
  add_library(${target} SHARED ${ARGN} ${PROJECT_SOURCE_DIR}/frame/runtime_release.cpp)
  nerola_target_defaults(${target})
  nerola_plugin_output(${target} "${file_name}")
  nerola_limit_exports(${target} ${PROJECT_SOURCE_DIR}/calcvar/calcvar_exports)
  set_property(GLOBAL APPEND PROPERTY NEROLA_CALCVAR_LIBRARIES ${target})
endfunction()

# A GoogleTest program registered with CTest, one CTest test per case
# (<program>.<Suite>.<Case>), so a failing case is named in CTest's output.
# Besides the labels of their folder (tests/CMakeLists.txt) the tests carry
# NEROLA_TEST_EXTRA_LABELS, the environment NEROLA_TEST_ENVIRONMENT and the
# resource lock NEROLA_TEST_RESOURCE_LOCK (cases that must not run at the
# same time), when the caller sets them. In a cross
# build CTest runs the program through the emulator, which needs a fixture
# (the wine server) around it: the cases cannot be listed at build time
# without it, so there the program is one test.
function(nerola_add_test name)
  add_executable(${name} ${ARGN})
  nerola_target_defaults(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(environment "NEROLA_LIB_DIR=${NEROLA_LIB_DIR}" ${NEROLA_TEST_ENVIRONMENT})
  set(labels ${NEROLA_TEST_EXTRA_LABELS})
  set(lock ${NEROLA_TEST_RESOURCE_LOCK})
  if(NEROLA_EMULATOR_FIXTURE)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" LABELS "${labels}"
      RESOURCE_LOCK "${lock}" FIXTURES_REQUIRED ${NEROLA_EMULATOR_FIXTURE})
  else()
    # The cases' properties are set by a script of our own that CTest reads
    # after the list of cases: through gtest_discover_tests a property whose
    # value is a list (two variables of the environment) would be split.
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60
      TEST_LIST ${name}_cases)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(CONFIGURE OUTPUT ${script} @ONLY CONTENT [=[
foreach(case IN LISTS @name@_cases)
  set_tests_properties("${case}" PROPERTIES ENVIRONMENT "@environment@" LABELS "@labels@"
    RESOURCE_LOCK "@lock@")
endforeach()
]=])
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# Files embedded into `target` as std::string_view constants of `namespace`
# (declared in `header`): nerola_embed_files(target namespace header
# NAMES n1 n2 ... FILES f1 f2 ...), in the same order.
function(nerola_embed_files target namespace header)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "NAMES;FILES")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded.cpp)
  # Lists travel to the script joined by "|": a ";" would split the argument.
  string(REPLACE ";" "|" names "${arg_NAMES}")
  string(REPLACE ";" "|" files "${arg_FILES}")
  # Written while configuring, not by a build step: a build step in a target
  # holds back the compiles of every target above it (the program's among
  # them, the longest) until it has run, and the build file starts steps in
  # its own order. A change of the files configures again.
  execute_process(
    COMMAND ${CMAKE_COMMAND}
      "-DOUTPUT=${output}" "-DHEADER=${header}" "-DNAMESPACE=${namespace}"
      "-DNAMES=${names}" "-DFILES=${files}"
      -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    RESULT_VARIABLE embed_status)
  if(NOT embed_status EQUAL 0)
    message(FATAL_ERROR "Embedding the files of ${header} failed")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${arg_FILES} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake)
  target_sources(${target} PRIVATE ${output})
endfunction()

# A set of tests (or a part of the program used only by tests and studies)
# left out because a package is missing: collected during configure, listed
# once at its end with the Debian packages that turn them on (`make test`
# installs them).
function(nerola_test_set_off what packages)
  set_property(GLOBAL APPEND PROPERTY NEROLA_TEST_SETS_OFF "${what} (${packages})")
endfunction()

function(nerola_report_test_sets_off)
  get_property(sets_off GLOBAL PROPERTY NEROLA_TEST_SETS_OFF)
  if(NOT sets_off)
    return()
  endif()
  message(STATUS "Off for want of packages (`make test` installs them):")
  foreach(item IN LISTS sets_off)
    message(STATUS "  ${item}")
  endforeach()
endfunction()
