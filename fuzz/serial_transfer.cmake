brisolex_fuzz(NAME fuzz_serial_transfer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_transfer.cpp
          ${CMAKE_SOURCE_DIR}/tests/links/serial/pseudo_terminal.cpp
          ${CMAKE_SOURCE_DIR}/tests/links/serial/serial_press.cpp
  LIBS links_serial)
