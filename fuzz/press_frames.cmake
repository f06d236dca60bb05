brisolex_fuzz(NAME fuzz_press_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/press_frames.cpp LIBS press)
