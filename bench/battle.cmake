# The shot's timing on the real clock with the other core busy: the space bar's hold and the
# item keys' moment against a peer built on plain sleep_for timers.
if(TARGET korvane_game)
  add_executable(shot_bench ${CMAKE_CURRENT_LIST_DIR}/shot_bench.cpp)
  target_link_libraries(shot_bench PRIVATE korvane_game)
endif()
