brisolex_fuzz(NAME fuzz_inifile SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_inifile.cpp LIBS platform_lcl)
