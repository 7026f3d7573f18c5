# 32-bit Windows with mingw-w64 (posix threads): the build that loads 32-bit in-process COM
# servers. Tests run under wine32 (Debian's i386 architecture).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QVR_MINGW_TRIPLE i686-w64-mingw32)
set(QVR_WINE /usr/lib/wine/wine)
# Frame pointers kept: 32-bit Windows walks another thread's stack by its frame-pointer chain
# (the error log's stacks); the cost is one register.
# SSE2 everywhere, as Qt builds its Gui module: mixed, the same inline template's static
# object has two sizes in one program (the linker keeps one of them). Every CPU that runs
# Windows 8 or later has SSE2.
set(CMAKE_C_FLAGS_INIT "-fno-omit-frame-pointer -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-fno-omit-frame-pointer -msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
