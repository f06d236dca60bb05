# Build settings shared by every target of ours.

if(BRISOLEX_SANITIZE)
  add_compile_options(-fsanitize=${BRISOLEX_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${BRISOLEX_SANITIZE})
  if(BRISOLEX_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

if(BRISOLEX_FUZZ)
  # Libraries carry coverage and sanitizers; only the fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# Our own targets: warnings are errors. Third-party headers come in as system headers.
function(brisolex_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A GoogleTest executable registered with CTest.
#   brisolex_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [RESOURCE_LOCK r ...])
function(brisolex_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  brisolex_target(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(props ENVIRONMENT "BRISOLEX_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
