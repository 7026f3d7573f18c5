# korvane_runctl: the run control's state machine (no Qt), unit-testable on its own.
add_library(korvane_runctl STATIC ${CMAKE_CURRENT_LIST_DIR}/run_control.cpp)
target_include_directories(korvane_runctl PUBLIC ${PROJECT_SOURCE_DIR}/korvane)
target_link_libraries(korvane_runctl PUBLIC korvane_tool Threads::Threads)

# korvane_widgets: the main window, pages, picker and dialogs (Qt), kept thin over the rest.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(korvane_widgets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/component/draggable_button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page/card_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page/readme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thanks_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit.cpp)
set_target_properties(korvane_widgets PROPERTIES AUTOMOC ON)
# The core has members named like Qt's keyword macros (slots, emit); use Q_SLOTS and friends.
target_compile_definitions(korvane_widgets PUBLIC QT_NO_KEYWORDS)
target_include_directories(korvane_widgets PUBLIC ${PROJECT_SOURCE_DIR}/korvane)
target_link_libraries(korvane_widgets PUBLIC
  Qt6::Widgets korvane_runctl korvane_dispatch korvane_settings korvane_config korvane_dal)
