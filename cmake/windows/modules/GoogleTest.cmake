# CMake's GoogleTest module with more room for listing the tests: under Wine on a busy
# machine a program can take longer than the default five seconds to start.
include(${CMAKE_ROOT}/Modules/GoogleTest.cmake)
function(gtest_discover_tests TARGET)
  _gtest_discover_tests(${TARGET} DISCOVERY_TIMEOUT 120 ${ARGN})
endfunction()
