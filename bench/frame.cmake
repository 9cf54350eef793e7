# The frame's checked power function against the bare one.
nerola_add_benchmark(checked_pow_bench ${CMAKE_CURRENT_LIST_DIR}/checked_pow_bench.cpp)
target_link_libraries(checked_pow_bench PRIVATE nerola_services)
