include(GoogleTest)

# One build target per test label (unit-tests, integration-tests, e2e-tests), so
# a run of one label builds only the programs it runs (the asan preset builds
# unit-tests).
foreach(label unit integration e2e)
  add_custom_target(${label}-tests)
endforeach()

# gbx_test(NAME name SOURCES ... LIBS ... LABEL unit|integration|e2e [TIMEOUT s]):
# one executable per module, its cases discovered when ctest runs.
function(gbx_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    if(T_LABEL STREQUAL "unit")
      set(T_TIMEOUT 60)
    else()
      set(T_TIMEOUT 300)
    endif()
  endif()
  if(NOT TARGET ${T_LABEL}-tests)
    message(FATAL_ERROR "gbx_test(${T_NAME}): unknown label ${T_LABEL} (unit, integration or e2e)")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  add_dependencies(${T_LABEL}-tests ${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main gbx_warnings)
  target_include_directories(${T_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  gbx_unity_test(${T_NAME})
  # Listing the cases starts the program: under ThreadSanitizer on a loaded
  # machine that alone can take longer than CMake's 5 s default.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${T_NAME}."
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
endfunction()
