brisolex_bench(NAME bench_serial_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_frames.cpp LIBS links_serial)
