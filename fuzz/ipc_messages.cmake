brisolex_fuzz(NAME fuzz_ipc_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipc_messages.cpp LIBS platform_lcl)
