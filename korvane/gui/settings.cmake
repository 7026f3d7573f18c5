# korvane_settings: the task settings in memory and their file. No Qt.
add_library(korvane_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bound_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page/item_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
)
target_include_directories(korvane_settings PUBLIC ${PROJECT_SOURCE_DIR}/korvane)
target_link_libraries(korvane_settings PUBLIC korvane_config Threads::Threads)
