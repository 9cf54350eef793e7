# One ComputeState of the whole plant at the default operating point.
nerola_add_benchmark(compute_state_bench ${CMAKE_CURRENT_LIST_DIR}/compute_state_bench.cpp)
target_link_libraries(compute_state_bench PRIVATE
  nerola_plant_model nerola_services nerola_layout nerola_test_default_plant)
