brisolex_bench(NAME bench_ipc_channel SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipc_channel.cpp LIBS platform_lcl)
