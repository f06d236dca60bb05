brisolex_bench(NAME bench_press_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/press_frames.cpp LIBS press)
