brisolex_bench(NAME bench_press_frames
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/press_frames.cpp ${CMAKE_SOURCE_DIR}/tests/links/serial/pseudo_terminal.cpp
  LIBS press)
