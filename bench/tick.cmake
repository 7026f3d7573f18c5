# The oversleep of 1 ms sleeps and of the shot's hold with the system's tick and with the 1 ms
# tick a run holds. Built for Windows too, to run under Wine or on Windows itself.
if(TARGET korvane_game)
  add_executable(tick_bench ${CMAKE_CURRENT_LIST_DIR}/tick_bench.cpp)
  target_link_libraries(tick_bench PRIVATE korvane_game)
endif()
