# The relay as a whole process beside two reference forwarders (one blocking in recv, one on a
# 1 ms poll): latency from press datagram to values message, loss and order at 500 sets/s,
# CPU per set and CPU and memory while the press is silent.
if(TARGET brisolex)
  add_executable(reference_forwarder ${CMAKE_CURRENT_SOURCE_DIR}/reference_forwarder.c)
  brisolex_target(reference_forwarder)
  brisolex_bench(NAME bench_relay
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/relay_latency.cpp ${CMAKE_SOURCE_DIR}/tests/e2e/Processes.cpp
    LIBS links_udp)
  target_include_directories(bench_relay PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(bench_relay PRIVATE
    BRISOLEX_RELAY="$<TARGET_FILE:brisolex>"
    BRISOLEX_FORWARDER="$<TARGET_FILE:reference_forwarder>"
    BRISOLEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    BRISOLEX_ISOLATE_SCRIPT="${CMAKE_SOURCE_DIR}/tests/e2e/isolated.sh")
  add_dependencies(bench_relay brisolex reference_forwarder)
endif()
