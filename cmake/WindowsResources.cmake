# qvr_windows_resources(<target>)
#
# Gives a Windows executable the project's resources: the icon, the version block and the
# manifest (korvane/main/korvane.rc.in), compiled by the resource compiler. Elsewhere it
# does nothing. The icon file is drawn at build time by icon_file.cpp; a cross build compiles
# that drawing program with the build machine's own compiler.
include_guard(GLOBAL)

function(_qvr_icon_file out)
  get_filename_component(_qvr_res_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../korvane/main ABSOLUTE)
  set(_ico ${CMAKE_BINARY_DIR}/resources-win/korvane.ico)
  set(_sources ${_qvr_res_dir}/icon_art.cpp ${_qvr_res_dir}/icon_file.cpp)
  if(NOT TARGET qvr_icon_file_ico)
    if(CMAKE_CROSSCOMPILING)
      find_program(QVR_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
      set(_tool ${CMAKE_BINARY_DIR}/resources-win/icon_file-host)
      add_custom_command(
        OUTPUT ${_ico}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources-win
        COMMAND ${QVR_HOST_CXX} -std=c++17 -O2 ${_sources} -o ${_tool}
        COMMAND ${_tool} ${_ico}
        DEPENDS ${_sources} ${_qvr_res_dir}/icon_art.h
        COMMENT "Drawing the Windows icon"
        VERBATIM)
    else()
      add_executable(qvr_icon_file ${_sources})
      add_custom_command(
        OUTPUT ${_ico}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources-win
        COMMAND qvr_icon_file ${_ico}
        DEPENDS qvr_icon_file
        COMMENT "Drawing the Windows icon"
        VERBATIM)
    endif()
    add_custom_target(qvr_icon_file_ico DEPENDS ${_ico})
  endif()
  set(${out} ${_ico} PARENT_SCOPE)
endfunction()

function(qvr_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  _qvr_icon_file(KORVANE_ICON)
  get_filename_component(_qvr_res_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../korvane/main ABSOLUTE)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-res)
  set(KORVANE_MANIFEST ${_dir}/korvane.manifest)
  configure_file(${_qvr_res_dir}/korvane.manifest.in ${KORVANE_MANIFEST} @ONLY)
  configure_file(${_qvr_res_dir}/korvane.rc.in ${_dir}/korvane.rc @ONLY)
  target_sources(${target} PRIVATE ${_dir}/korvane.rc)
  set_source_files_properties(${_dir}/korvane.rc PROPERTIES OBJECT_DEPENDS "${KORVANE_ICON};${KORVANE_MANIFEST}")
  add_dependencies(${target} qvr_icon_file_ico)
endfunction()
