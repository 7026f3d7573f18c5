# 64-bit Windows with mingw-w64 (posix threads); tests run under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QVR_MINGW_TRIPLE x86_64-w64-mingw32)
set(QVR_WINE /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
