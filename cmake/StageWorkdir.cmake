# qvr_stage_workdir(<target> <dir>)
#
# Lays the template pictures (resources/) and the OCR dictionaries (op-0.4.2/) into <dir>, the
# working directory <target> runs in, before <target> is built. Copies again when a file of
# either tree changes. Several targets may share one <dir>.
include_guard(GLOBAL)

function(qvr_stage_workdir target dir)
  get_filename_component(_qvr_stage_root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS
    ${_qvr_stage_root}/resources/*
    ${_qvr_stage_root}/op-0.4.2/*)
  string(MAKE_C_IDENTIFIER "${dir}" _id)
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_${_id}.staged)
  add_custom_command(
    OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${_qvr_stage_root}/resources ${dir}/resources
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${_qvr_stage_root}/op-0.4.2 ${dir}/op-0.4.2
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${_files}
    COMMENT "Laying pictures and dictionaries into ${dir}"
    VERBATIM)
  add_custom_target(${target}_workdir DEPENDS ${_stamp})
  add_dependencies(${target} ${target}_workdir)
endfunction()
