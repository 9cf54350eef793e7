# Helpers shared by every folder: one place sets warnings, floating-point
# flags, output folders and the export lists of the plug-in libraries.

# Our own code: warnings as errors and strict floating point.
function(nerola_target_defaults target)
  target_compile_options(${target} PRIVATE ${NEROLA_WARNINGS} ${NEROLA_FP_FLAGS})
endfunction()

# A model library: the frame's exports plus the model's sources, built as
# <name>.so without the lib prefix; only _SetPath, _GetID and _Create leave it.
function(nerola_add_model_library name)
  add_library(${name} SHARED ${ARGN})
  nerola_target_defaults(${name})
  target_link_libraries(${name} PRIVATE nerola_frame)
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME "${name}"
    LIBRARY_OUTPUT_DIRECTORY ${NEROLA_LIB_DIR})
  target_link_options(${name} PRIVATE
    -Wl,--no-undefined
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/frame/model_exports.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/frame/model_exports.map)
  set_property(GLOBAL APPEND PROPERTY NEROLA_MODEL_LIBRARIES ${name})
endfunction()

# A calculated-variable plug-in: only _GetID and _Create leave it. The file
# name may hold blanks and points ("Nerola3.Steady State.CalcVar.Inflow").
function(nerola_add_calcvar_library target file_name)
  add_library(${target} SHARED ${ARGN})
  nerola_target_defaults(${target})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${file_name}"
    LIBRARY_OUTPUT_DIRECTORY ${NEROLA_LIB_DIR})
  target_link_options(${target} PRIVATE
    -Wl,--no-undefined
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/calcvar/calcvar_exports.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/calcvar/calcvar_exports.map)
  set_property(GLOBAL APPEND PROPERTY NEROLA_CALCVAR_LIBRARIES ${target})
endfunction()

# A GoogleTest program registered with CTest.
function(nerola_add_test name)
  add_executable(${name} ${ARGN})
  nerola_target_defaults(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "NEROLA_LIB_DIR=${NEROLA_LIB_DIR}")
endfunction()
