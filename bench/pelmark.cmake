# The item search against the exhaustive walk it replaces, at the budgets a fight reaches.
if(TARGET pelmark_reference)
  add_executable(pelmark_bench ${CMAKE_CURRENT_LIST_DIR}/pelmark_search.cpp)
  target_link_libraries(pelmark_bench PRIVATE pelmark_reference benchmark::benchmark)
endif()
