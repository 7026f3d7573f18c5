# One plug-in call's cost through COM per threading model, the old way against the loader's.
# Windows only: the stand-in "dm.dll" and "DmReg.dll" are copied beside the program.
if(WIN32 AND TARGET korvane_tool AND TARGET simgame_com)
  add_executable(com_bench ${CMAKE_CURRENT_LIST_DIR}/com_bench.cpp)
  target_link_libraries(com_bench PRIVATE korvane_tool ole32 oleaut32 advapi32)
  add_dependencies(com_bench simgame_com simgame_dmreg)
  add_custom_command(TARGET com_bench POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:simgame_com> $<TARGET_FILE:simgame_dmreg> $<TARGET_FILE_DIR:com_bench>
    VERBATIM)
endif()
