brisolex_bench(NAME bench_udp_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/udp_frames.cpp LIBS links_udp)
