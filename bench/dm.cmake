# The automation object's overhead per call against calling the plug-in directly, and the
# decoding and merge of a large match list against the plain quadratic walk.
if(TARGET korvane_tool)
  add_executable(dm_bench ${CMAKE_CURRENT_LIST_DIR}/dm_bench.cpp)
  target_link_libraries(dm_bench PRIVATE korvane_tool benchmark::benchmark)
endif()
