# Runs korvane-run once in a fresh copy of the working directory and checks its exit status
# and output. Variables: PROGRAM, EMULATOR, WORKDIR, PLUGIN ("|"-separated files to lay beside it), NAME,
# WINDOW_TYPE, ARGS (","-separated), STATUS, EXPECT (a text the output must hold).
set(root ${WORKDIR}/../run-${NAME})
file(REMOVE_RECURSE ${root})
file(COPY ${WORKDIR}/resources ${WORKDIR}/op-0.4.2 DESTINATION ${root}/work)
string(REPLACE "|" ";" plugin "${PLUGIN}")
file(COPY ${plugin} DESTINATION ${root}/work)
set(appdata ${root}/appdata)
set(ENV{LOCALAPPDATA} ${appdata})
if(EMULATOR)
  # Wine sets LOCALAPPDATA from its prefix whatever the environment says: use that folder.
  execute_process(COMMAND ${EMULATOR} cmd /c echo %LOCALAPPDATA% OUTPUT_VARIABLE windows_appdata
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(STRIP "${windows_appdata}" windows_appdata)
  execute_process(COMMAND ${EMULATOR} winepath -u "${windows_appdata}" OUTPUT_VARIABLE appdata
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
file(REMOVE_RECURSE ${appdata}/QVR)
file(MAKE_DIRECTORY ${appdata}/QVR/conf)
file(WRITE ${appdata}/QVR/conf/config.yaml "窗口类型: ${WINDOW_TYPE}\n")

string(REPLACE "," ";" args "${ARGS}")
set(ENV{QVR_SIM_SCENARIO} demo)
set(ENV{QVR_USAGE_ENDPOINT} "")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${args}
  WORKING_DIRECTORY ${root}/work
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("exit status ${status}\n--- standard output\n${out}--- standard error\n${err}")
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "expected exit status ${STATUS}")
endif()
string(FIND "${out}${err}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the output lacks \"${EXPECT}\"")
endif()
if(STATUS EQUAL 0)
  # The card task: a box opened, the target reached, the run done; no CR before a line feed.
  if(NOT out MATCHES "\ndone\n")
    message(FATAL_ERROR "the run did not end with done")
  endif()
  string(REGEX MATCHALL "新点数: [0-9]+" rolls "${out}")
  list(POP_BACK rolls last)
  string(REGEX REPLACE "新点数: " "" last "${last}")
  if(NOT last OR last LESS 80)
    message(FATAL_ERROR "the points stopped at ${last}, short of the target 80")
  endif()
  string(FIND "${out}" "\r" cr)
  if(NOT cr EQUAL -1)
    message(FATAL_ERROR "a CR in the output")
  endif()
endif()
file(REMOVE_RECURSE ${root})
file(REMOVE_RECURSE ${appdata}/QVR)
