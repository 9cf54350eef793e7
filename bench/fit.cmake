# The fit's coverage check: 20 seeded synthetic data sets of the default
# plant fitted back, how often each 95 % interval holds the true value, and
# the wall time of each fit. A program of its own (not a Google Benchmark):
# its figures are counts and times of whole fits.
if(TARGET nerola_host_fit)
  add_executable(fit_recovery_bench ${CMAKE_CURRENT_LIST_DIR}/fit_recovery_bench.cpp)
  nerola_target_defaults(fit_recovery_bench)
  target_link_libraries(fit_recovery_bench PRIVATE nerola_host_app)
  target_compile_definitions(fit_recovery_bench PRIVATE NEROLA_LIB_DIR="${NEROLA_LIB_DIR}")
  set_target_properties(fit_recovery_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(fit_recovery_bench _Nerola3_)
endif()
