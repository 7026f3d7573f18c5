# Shared part of the mingw-w64 toolchains (posix threads). The including file sets
# QVR_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
#
# Libraries come from the prefix that scripts/cross stages from Debian's own packages
# (build/win-deps/<arch>); test programs run under Wine with a prefix inside the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10)

set(CMAKE_C_COMPILER ${QVR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QVR_MINGW_TRIPLE}-windres)

get_filename_component(_qvr_root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
if(NOT QVR_WIN_DEPS)
  set(QVR_WIN_DEPS ${_qvr_root}/build/win-deps/${CMAKE_SYSTEM_PROCESSOR})
endif()
set(QVR_WIN_DEPS ${QVR_WIN_DEPS} CACHE PATH "Staged Windows libraries and headers")
set(CMAKE_FIND_ROOT_PATH ${QVR_WIN_DEPS} /usr/${QVR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the programs and DLLs carry libgcc, libstdc++ and winpthread.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A static -O0 link of C++23 code fails on a duplicate std::type_info::operator==, hence -Og.
# DWARF 4 is the version Wine's dbghelp reads: function names in the error log's stacks.
set(CMAKE_C_FLAGS_DEBUG_INIT "-Og -gdwarf-4")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-Og -gdwarf-4")

# Tests are listed when ctest runs, so building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/modules)

# Test programs run under Wine through one launcher per build folder; the Wine prefix lives
# in the build folder too and is made here, once, so test discovery never waits for it.
get_property(_qvr_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _qvr_try_compile AND NOT QVR_NO_WINE)
  set(_qvr_launcher ${CMAKE_BINARY_DIR}/wine-run)
  file(WRITE ${_qvr_launcher}
    "#!/bin/sh\nexec '${CMAKE_CURRENT_LIST_DIR}/wine-run' '${CMAKE_BINARY_DIR}/wineprefix' '${QVR_WINE}' \"$@\"\n")
  file(CHMOD ${_qvr_launcher} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_qvr_launcher})
  if(EXISTS ${QVR_WINE} AND NOT EXISTS ${CMAKE_BINARY_DIR}/wineprefix/.ready)
    message(STATUS "Preparing the Wine prefix in ${CMAKE_BINARY_DIR}/wineprefix")
    execute_process(COMMAND ${_qvr_launcher} cmd /c exit 0 RESULT_VARIABLE _qvr_wine OUTPUT_QUIET ERROR_QUIET)
    if(NOT _qvr_wine EQUAL 0)
      message(WARNING "Wine cannot run here (${QVR_WINE}): the Windows tests will fail")
    endif()
  endif()
endif()
