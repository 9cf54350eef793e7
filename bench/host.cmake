# The host's two default experiments on the default plant: wall time, steps,
# right-hand-side and Jacobian evaluations, for each linear solver.
if(NEROLA_BUILD_HOST)
  nerola_add_benchmark(host_bench ${CMAKE_CURRENT_LIST_DIR}/host_bench.cpp)
  target_link_libraries(host_bench PRIVATE nerola_host_app)
  target_compile_definitions(host_bench PRIVATE NEROLA_LIB_DIR="${NEROLA_LIB_DIR}")
  add_dependencies(host_bench _Nerola3_)
endif()
