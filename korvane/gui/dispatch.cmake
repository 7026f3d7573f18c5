# korvane_dispatch: the runners (page/handler) and the task dispatcher. No Qt.
find_package(Boost 1.81 REQUIRED)

add_library(korvane_dispatch STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/dispatcher.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/page/handler/error_log.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/page/handler/runner.cpp)
target_include_directories(korvane_dispatch PUBLIC ${PROJECT_SOURCE_DIR}/korvane)
target_link_libraries(korvane_dispatch
  PUBLIC korvane_action korvane_tool korvane_settings Threads::Threads
  PRIVATE Boost::headers ${CMAKE_DL_LIBS})
# Header-only Boost.Stacktrace: frames through the unwinder, names through dladdr.
target_compile_definitions(korvane_dispatch PRIVATE BOOST_STACKTRACE_GNU_SOURCE_NOT_REQUIRED)
